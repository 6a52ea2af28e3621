/*
 * Produces PDF files for tests in two ways, and reads page text back with pdftotext as a
 * reference. Ordinary documents start as PostScript, which Ghostscript turns into a PDF with real
 * text or with page images. Documents that need exact control are assembled object by object, with
 * handMadePDF computing the cross-reference table. The hostile ones build on that: a harmless
 * first page, then a second page that is small in the file but costly to process.
 */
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
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Ghostscript reads it.
    std::ofstream(source, std::ios::binary) << postscript;
    const std::string device = kind == TestPDFKind::text ? "-sDEVICE=pdfwrite" : "-sDEVICE=pdfimage8 -r300";
    const std::string command = "gs -q -dSAFER -dNOPAUSE -dBATCH " + device + " " + extraOption +
                                " -sOutputFile=" + output + " " + source + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The bytes are read before the files go, and the clean-up runs before the throw, so a failed
    // conversion leaves no folder behind. rmdir needs the folder empty, hence its place after both
    // removals.
    std::string bytes = status == 0 ? sidecar_platform::contentsOfFile(output) : "";
    std::remove(source.c_str());
    std::remove(output.c_str());
    rmdir(folder);
    if (status != 0) throw std::runtime_error("ghostscript failed: " + command);
    return bytes;
}

// Asks for the one page by giving the same number as first and last, with "-" sending the text to
// standard output. The form feed that ends a page and trailing newlines are cut, so a page without
// text gives an empty string.
std::string pdftotextPage(const std::filesystem::path& path, int number) {
    const std::string page = std::to_string(number);
    const std::string command = "pdftotext -q -f " + page + " -l " + page + " '" + path.string() + "' -";
    FILE* output = popen(command.c_str(), "r");
    if (!output) throw std::runtime_error("pdftotext did not start");
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, output)) > 0;) text.append(buffer, n);
    if (pclose(output) != 0) throw std::runtime_error("pdftotext failed: " + command);
    while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string postscriptPages(const std::vector<std::vector<std::string>>& pages) {
    std::string program = "%!PS\n/Helvetica findfont 11 scalefont setfont\n";
    for (const std::vector<std::string>& lines : pages) {
        // Baselines start at 760 and go down by 13: 760, 747, 734. The 59th line sits at 6 and a
        // 60th would fall to -7, below the page, as nothing wraps to a new one.
        int y = 760;
        for (const std::string& line : lines) {
            std::string escaped;
            for (char c : line) {
                // Parentheses delimit a PostScript string and the backslash escapes, so "a(b" is
                // written as "a\(b".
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

// Numbers the objects by position, from 1, so references inside them must follow that order and
// the first must be the catalog, which the trailer names as root.
std::string handMadePDF(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object's header is added, since the table must point at its number. The
        // first object is at 9, the length of the "%PDF-1.4" line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        // An entry must be exactly 20 bytes: ten digits, then ten more characters including the
        // space before the newline. Offset 9 becomes "0000000009 00000 n ".
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
}

std::string pdfStream(const std::string& entries, const std::string& body) {
    // The length counts the body alone, without the newline put before endstream.
    return "<< " + entries + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
}

// The word is not escaped, so it must not need it, and the page's resources must define /F1.
std::string pdfWordAtTop(const std::string& word) { return "BT /F1 12 Tf 72 700 Td (" + word + ") Tj ET"; }

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

namespace {

// A two-page document: "Uno" on page 1, then a page of these resources and
// content; the objects after the page's come from 9 on.
std::string secondPageHostile(const std::string& resources, const std::string& content,
                              const std::vector<std::string>& objects, const std::string& pageEntries = "",
                              const std::string& catalogEntries = "") {
    // Position decides the object number: page 1 is 3 with content 4, page 2 is 5 with content 6,
    // and the font is 7. The empty eighth object makes the caller's first one number 9; adding or
    // removing an entry would break the references.
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
        "/Contents 4 0 R >>",
        pdfStream("", pdfWordAtTop("Uno")),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources + " >> /Contents 6 0 R " +
            pageEntries + " >>",
        pdfStream("", content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< >>",
    };
    all.insert(all.end(), objects.begin(), objects.end());
    return handMadePDF(all);
}

// The headers of a one-component progressive JPEG of side × side pixels and
// the start of its first scan: enough for a decoder to set up the whole image.
std::string progressiveJPEGHeader(int side) {
    const auto marker = [](unsigned char code, const std::string& body) {
        // The segment length counts its own two bytes and is written high byte first: a body of 65
        // bytes gives 67, written 00 43.
        const std::size_t length = body.size() + 2;
        return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xFF)} +
               body;
    };
    // Used for both dimensions, high byte first, so side must fit in 16 bits: 30000 is 75 30.
    const std::string size{static_cast<char>(side >> 8), static_cast<char>(side & 0xFF)};
    std::string huffman(1, '\0');  // DC table 0: one code of one bit, for symbol 0
    huffman += '\x01' + std::string(15, '\0') + std::string(1, '\0');
    // Literals holding zero bytes are given their length, since without it the string would end at
    // the first zero.
    return std::string("\xFF\xD8", 2) + marker(0xDB, std::string(1, '\0') + std::string(64, '\x01')) +
           marker(0xC2, std::string(1, '\x08') + size + size + std::string("\x01\x01\x11\x00", 4)) +
           marker(0xC4, huffman) + marker(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6)) + std::string(64, '\0') +
           "\xFF\xD9";
}

}  // namespace

std::vector<HostilePDF> hostilePDFs() {
    std::vector<HostilePDF> documents;
    // One path of 20000 page diagonals in about 160 kB of content, painted by a single stroke at
    // the end.
    documents.push_back({"path", secondPageHostile("", "0 0 m " + repeated("612 792 l 0 0 l ", 10000) + "S", {})});
    // The image dictionary says 100 × 100 while the JPEG's own header says 30000 × 30000, so a
    // decoder that goes by the header sets up 900 million pixels.
    documents.push_back(
        {"jpeg", secondPageHostile("/XObject << /Im 9 0 R >>", "q 612 0 0 792 0 0 cm /Im Do Q",
                                   {pdfStream("/Type /XObject /Subtype /Image /Width 100 /Height 100 "
                                              "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                              progressiveJPEGHeader(30000))})});
    // The matrix spreads the unit square over the page, and a function evaluation runs 4000 pairs
    // that add 1 and take it away again. The result is still the mean of the two inputs, so only
    // the work grows.
    documents.push_back(
        {"shading",
         secondPageHostile("/Shading << /Sh 9 0 R >>", "/Sh sh",
                           {"<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0] "
                            "/Function 10 0 R >>",
                            pdfStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]",
                                      "{ add 2 div " + repeated("1 add 1 sub ", 4000) + "}")})});
    // Fields 9 to 5008, each the parent of the next; the widget is object 5009.
    constexpr int kFields = 5000;
    std::vector<std::string> fields;
    for (int i = 0; i < kFields; ++i) {
        // For i = 1 this is object 10, with parent 9 and kid 11. The last, i = 4999, is 5008 and
        // names the widget, 5009, as its kid.
        const int number = 9 + i;
        const std::string parent = i == 0 ? "" : " /Parent " + std::to_string(number - 1) + " 0 R";
        fields.push_back("<< /T (f" + std::to_string(i) + ") /FT /Tx /Kids [" + std::to_string(number + 1) + " 0 R]" +
                         parent + " >>");
    }
    const std::string widget = std::to_string(9 + kFields);
    fields.push_back("<< /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /P 5 0 R /Parent " +
                     std::to_string(8 + kFields) + " 0 R >>");
    // The chain can be entered from both ends: the page's annotation is the widget at the bottom,
    // from which 5000 parents lead up, and the form lists field 9 at the top.
    documents.push_back({"fields", secondPageHostile("", "", fields, "/Annots [" + widget + " 0 R]",
                                                     "/AcroForm << /Fields [9 0 R] >>")});
    return documents;
}
