/*
 * Makes the certificates by running openssl in a new temporary folder, which the destructor
 * removes with the keys in it.
 */
#include "test_certificates.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TestCertificates::TestCertificates(const std::string& hostName) {
    char folder[] = "/tmp/test-certs-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("no temporary folder");
    folder_ = folder;
    // set -e ends the script at the first failing command, so the single exit status tested below
    // covers all the steps. The host name goes into subjectAltName because TLS clients check it
    // there.
    const std::string script =
        "set -e; cd '" + folder_ +
        "';"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Fenlow Test CA';"
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=" +
        hostName +
        "';"
        "printf 'subjectAltName=DNS:" +
        hostName +
        "\\n' > san.ext;"
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
        " -extfile san.ext";
    if (std::system(("bash -c \"" + script + "\" >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("openssl could not make the test certificates");
}

TestCertificates::~TestCertificates() { std::filesystem::remove_all(folder_); }
