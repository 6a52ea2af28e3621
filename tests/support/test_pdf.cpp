#include "test_pdf.h"

#include "platform/file_manager.h"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

std::string makeTestPDF(const std::string& postscript, TestPDFKind kind, const std::string& extraOption) {
    char folder[] = "/tmp/research-pdf-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("no temporary folder");
    const std::string source = std::string(folder) + "/in.ps";
    const std::string output = std::string(folder) + "/out.pdf";
    std::ofstream(source, std::ios::binary) << postscript;
    const std::string device = kind == TestPDFKind::text ? "-sDEVICE=pdfwrite" : "-sDEVICE=pdfimage8 -r300";
    const std::string command = "gs -q -dSAFER -dNOPAUSE -dBATCH " + device + " " + extraOption +
                                " -sOutputFile=" + output + " " + source + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::string bytes = status == 0 ? sidecar_platform::contentsOfFile(output) : "";
    std::remove(source.c_str());
    std::remove(output.c_str());
    rmdir(folder);
    if (status != 0) throw std::runtime_error("ghostscript failed: " + command);
    return bytes;
}

std::string postscriptPages(const std::vector<std::vector<std::string>>& pages) {
    std::string program = "%!PS\n/Helvetica findfont 11 scalefont setfont\n";
    for (const std::vector<std::string>& lines : pages) {
        int y = 760;
        for (const std::string& line : lines) {
            std::string escaped;
            for (char c : line) {
                if (c == '(' || c == ')' || c == '\\') escaped += '\\';
                escaped += c;
            }
            program += "40 " + std::to_string(y) + " moveto (" + escaped + ") show\n";
            y -= 13;
        }
        program += "showpage\n";
    }
    return program;
}

// Rendering a page with a font the document does not embed makes poppler ask
// fontconfig, whose process-wide configuration is never released. Leak checks
// of the test programs leave that one library out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

std::string handMadePDF(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
}

std::string pdfStream(const std::string& entries, const std::string& body) {
    return "<< " + entries + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
}

std::string pdfWordAtTop(const std::string& word) { return "BT /F1 12 Tf 72 700 Td (" + word + ") Tj ET"; }

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}
