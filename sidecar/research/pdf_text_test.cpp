// PDF text from documents made by Ghostscript: text layers and image-only scans.

#include "research/pdf_text.h"

#include "host/unicode_text.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

// Pages are numbered from 1, as in the "[Página N]" marks, so the line "Hoja 100" belongs under
// the mark of page 100.
std::vector<std::vector<std::string>> numberedPages(int count, const std::string& prefix) {
    std::vector<std::vector<std::string>> pages;
    for (int i = 1; i <= count; ++i) pages.push_back({prefix + " " + std::to_string(i)});
    return pages;
}

// Real documents read as pdftotext reads each of their pages.
TEST(ReadPDFText, ReadsRealDocumentsAsPdftotextReadsTheirPages) {
    const struct {
        const char* name;
        int pages;
    } documents[] = {{"libtasn1.pdf", 36}};
    for (const auto& document : documents) {
        const std::filesystem::path path = std::filesystem::path(SIDECAR_TEST_FIXTURES) / "pdf" / document.name;
        std::string expected;
        for (int page = 1; page <= document.pages; ++page)
            expected += "\n[Página " + std::to_string(page) + "]\n" + pdftotextPage(path, page);
        std::ifstream file(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(readPDFText(bytes).text, expected) << document.name;
    }
}

TEST(ReadPDFText, MarksEachPageOfATextDocument) {
    const std::string text =
        readPDFText(makeTestPDF(postscriptPages({{"Primera linea", "Segunda linea"}, {"Otra pagina"}}))).text;
    EXPECT_TRUE(text.starts_with("\n[Página 1]\n")) << text;
    EXPECT_NE(text.find("Primera linea"), std::string::npos) << text;
    EXPECT_NE(text.find("Segunda linea"), std::string::npos) << text;
    const std::size_t second = text.find("\n[Página 2]\n");
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_GT(text.find("Otra pagina"), second);
    EXPECT_EQ(text.find("[Páginas sin texto"), std::string::npos);
}

TEST(ReadPDFText, RecognisesScannedPagesAndNamesThoseWithoutText) {
    const std::string scan = makeTestPDF(
        "%!PS\n/Helvetica findfont 28 scalefont setfont\n"
        "60 700 moveto (Informe anual de ventas) show showpage\n"
        "showpage\n"
        "60 700 moveto (Conclusiones del estudio) show showpage\n",
        TestPDFKind::scan);
    const std::string text = readPDFText(scan).text;
    const std::size_t first = text.find("\n[Página 1]\n");
    const std::size_t third = text.find("\n[Página 3]\n");
    ASSERT_EQ(first, 0u) << text;
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_NE(text.find("Informe anual de ventas"), std::string::npos) << text;
    EXPECT_GT(text.find("Conclusiones del estudio"), third) << text;
    EXPECT_EQ(text.find("[Página 2]"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n[Páginas sin texto reconocible: 2]")) << text;
}

TEST(ReadPDFText, ReadsTheFirstHundredPagesOfALongerDocument) {
    const std::string text = readPDFText(makeTestPDF(postscriptPages(numberedPages(120, "Hoja")))).text;
    EXPECT_NE(text.find("\n[Página 100]\n"), std::string::npos);
    EXPECT_EQ(text.find("[Página 101]"), std::string::npos);
    EXPECT_NE(text.find("Hoja 100"), std::string::npos);
    EXPECT_EQ(text.find("Hoja 101"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n[Documento parcial: se han leído las primeras 100 páginas]"))
        << text.substr(text.size() - 200);
}

TEST(ReadPDFText, StopsOnceTheTextPassesItsLimitAndCutsIt) {
    // 40 pages of 55 lines of 90 characters: about 198000 characters.
    std::vector<std::vector<std::string>> pages(40);
    for (auto& page : pages)
        for (int line = 0; line < 55; ++line) page.push_back(std::string(90, 'a' + line % 26));
    pages.push_back({});  // a page without text after the cut is never reached
    const PDFText pdf = readPDFText(makeTestPDF(postscriptPages(pages)));
    const std::string& text = pdf.text;
    EXPECT_TRUE(pdf.partial);
    EXPECT_EQ(characterCountUpTo(text, 200000), 150000u);
    EXPECT_EQ(text.find("[Páginas sin texto"), std::string::npos);
    EXPECT_EQ(text.find("[Página 40]"), std::string::npos);
}

TEST(ReadPDFText, KeepsLineBreaksAsTheOnlyControlCharacters) {
    const std::string text = readPDFText(makeTestPDF(postscriptPages({{"Uno", "Dos"}, {"Tres"}, {"Cuatro"}}))).text;
    EXPECT_EQ(text, "\n[Página 1]\nUno\nDos\n[Página 2]\nTres\n[Página 3]\nCuatro");
}

TEST(ReadPDFText, NamesPagesWhoseImagesAreTooLargeToDrawAsPagesWithoutText) {
    // Three pages that each show a 30000 × 30000 image after one page of text.
    const std::string text =
        readPDFText(makeTestPDF("%!PS\n/Helvetica findfont 11 scalefont setfont 40 760 moveto (Indice) show showpage\n"
                                "/row 3750 string def\n"
                                "3 { gsave 612 792 scale 30000 30000 1 [30000 0 0 -30000 0 30000] {row} image grestore "
                                "showpage } repeat\n"))
            .text;
    EXPECT_EQ(text, "\n[Página 1]\nIndice\n[Páginas sin texto reconocible: 2, 3, 4]");
}

// Pages "Uno", "Dos" and "Tres", in a few kilobytes; page 2 first draws a
// form that draws a form 100 times, four deep: 10 billion operations.
std::string nestedFormsPDF() {
    const std::string resources = "/Resources << /Font << /F1 9 0 R >> /XObject << /A 10 0 R >> >>";
    const auto page = [&](int contents) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents " +
               std::to_string(contents) + " 0 R >>";
    };
    const auto form = [](const std::string& body, int inner) {
        const std::string drawn = inner ? " /Resources << /XObject << /N " + std::to_string(inner) + " 0 R >> >>" : "";
        return pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]" + drawn, body);
    };
    return handMadePDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>",
        page(4),
        pdfStream("", pdfWordAtTop("Uno")),
        page(6),
        pdfStream("", repeated("/A Do ", 100) + pdfWordAtTop("Dos")),
        page(8),
        pdfStream("", pdfWordAtTop("Tres")),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        form(repeated("/N Do ", 100), 11),
        form(repeated("/N Do ", 100), 12),
        form(repeated("/N Do ", 100), 13),
        form(repeated("0 0 m ", 100), 0),
    });
}

TEST(ReadPDFText, NamesAPageThatOutrunsItsTimeAsAPageWithoutText) {
    // Read to its end, page 2 would take poppler an hour.
    EXPECT_EQ(readPDFText(nestedFormsPDF()).text,
              "\n[Página 1]\nUno\n[Página 3]\nTres\n[Páginas sin texto reconocible: 2]");
}

// Pages "Uno", then a path of 20000 corner-to-corner segments and no text,
// then "Tres" to "Seis". Drawn for recognition, the path takes more memory
// than a page worker may have, and the worker ends.
std::string pathThenTextPagesPDF() {
    const std::vector<std::string> words = {"Uno", "", "Tres", "Cuatro", "Cinco", "Seis"};
    std::string kids;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (const std::string& word : words) {
        const int page = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents " +
            std::to_string(page + 1) + " 0 R >>");
        objects.push_back(
            pdfStream("", word.empty() ? "0 0 m " + repeated("612 792 l 0 0 l ", 10000) + "S" : pdfWordAtTop(word)));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(words.size()) + " >>";
    return handMadePDF(objects);
}

TEST(ReadPDFText, ReadsThePagesQueuedBehindAPageThatEndsItsWorker) {
    // The first worker is sent pages 1 to 4 at once; pages 3 and 4 are sent
    // again to the worker started after page 2 ended the first.
    EXPECT_EQ(readPDFText(pathThenTextPagesPDF()).text,
              "\n[Página 1]\nUno\n[Página 3]\nTres\n[Página 4]\nCuatro\n[Página 5]\nCinco\n[Página 6]\nSeis"
              "\n[Páginas sin texto reconocible: 2]");
}

// The processes this one has started and not yet waited for.
std::vector<pid_t> childProcesses() {
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    return children;
}

// The process has ended (it is a zombie until waited for).
bool hasEnded(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd == std::string::npos || line.compare(nameEnd, 4, ") Z ") == 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
constexpr bool kSanitizedBuild = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizedBuild = false;
#endif

// A worker holds its socket as standard input and output, /dev/null as
// standard error and nothing else, not even what this process left open to
// its children; its address space is limited to 1 GB (save in sanitized
// builds, whose shadow memory takes terabytes of it).
TEST(ReadPDFText, WorkersHoldOnlyTheirSocketAndHaveAnAddressSpaceLimit) {
    const int inherited = open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 3);
    EXPECT_EQ(readPDFText(makeTestPDF(postscriptPages({{"Uno"}}))).text, "\n[Página 1]\nUno");
    close(inherited);
    // The worker started ahead for the next document waits.
    const std::vector<pid_t> workers = childProcesses();
    ASSERT_FALSE(workers.empty());
    for (const pid_t worker : workers) {
        const std::filesystem::path process = "/proc/" + std::to_string(worker);
        std::map<std::string, std::string> descriptors;
        for (const auto& descriptor : std::filesystem::directory_iterator(process / "fd"))
            descriptors[descriptor.path().filename().string()] = std::filesystem::read_symlink(descriptor.path());
        ASSERT_EQ(descriptors.size(), 3u) << worker;
        EXPECT_TRUE(descriptors["0"].starts_with("socket:")) << descriptors["0"];
        EXPECT_EQ(descriptors["1"], descriptors["0"]);
        EXPECT_EQ(descriptors["2"], "/dev/null");
        std::ifstream limits(process / "limits");
        std::string limit;
        for (std::string line; std::getline(limits, line);)
            if (line.starts_with("Max address space")) limit = line;
        if (!kSanitizedBuild) {
            EXPECT_NE(limit.find("1073741824           1073741824"), std::string::npos) << limit;
        }
    }
}

TEST(ReadPDFText, ReadsADocumentAfterTheWorkerStartedAheadHasEnded) {
    EXPECT_EQ(readPDFText(makeTestPDF(postscriptPages({{"Antes"}}))).text, "\n[Página 1]\nAntes");
    const std::vector<pid_t> started = childProcesses();
    ASSERT_FALSE(started.empty());
    for (const pid_t worker : started) kill(worker, SIGKILL);
    for (const pid_t worker : started)
        for (int i = 0; i < 500 && !hasEnded(worker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readPDFText(makeTestPDF(postscriptPages({{"Despues"}}))).text, "\n[Página 1]\nDespues");
}

TEST(ReadPDFText, GivesNothingForDocumentsItCannotRead) {
    const std::string locked =
        makeTestPDF(postscriptPages({{"Secreto"}}), TestPDFKind::text, "-sOwnerPassword=owner -sUserPassword=user");
    for (const std::string& document :
         {locked, std::string("esto no es un PDF"), std::string(), makeTestPDF(postscriptPages({{"   "}, {}}))}) {
        const PDFText pdf = readPDFText(document);
        EXPECT_EQ(pdf.text, "");
        EXPECT_FALSE(pdf.partial);
    }
}

// Pages of 55 lines of 90 letters o, then a last page whose lines hold
// lastPageLetters letters in all. (Lines of narrow letters may be split.)
std::vector<std::vector<std::string>> fullPagesThen(int fullPages, std::size_t lastPageLetters) {
    std::vector<std::vector<std::string>> pages(fullPages + 1);
    for (int page = 0; page < fullPages; ++page)
        for (int line = 0; line < 55; ++line) pages[page].push_back(std::string(90, 'o'));
    while (lastPageLetters > 0) {
        const std::size_t letters = std::min<std::size_t>(lastPageLetters, 90);
        pages.back().push_back(std::string(letters, 'o'));
        lastPageLetters -= letters;
    }
    return pages;
}

TEST(ReadPDFText, SaysWhetherTheTextIsPartial) {
    // 29 pages of 5004 characters with their marks (12 characters up to page
    // 9, then 13) make 145484; page 30 brings 4516: its mark and 49 lines and
    // one of 44 letters, joined by line breaks.
    const std::size_t exactLastPage = 49 * 90 + 44;
    const struct {
        std::string document;
        bool partial;
    } cases[] = {
        {makeTestPDF(postscriptPages(fullPagesThen(29, exactLastPage))), true},
        {makeTestPDF(postscriptPages(fullPagesThen(29, exactLastPage - 1))), false},
        {makeTestPDF(postscriptPages({{"[Documento parcial: se han leido 3 paginas]"}})), false},
        {makeTestPDF(postscriptPages(numberedPages(101, "Hoja"))), true},
    };
    for (const auto& c : cases) {
        const PDFText pdf = readPDFText(c.document);
        EXPECT_EQ(pdf.partial, c.partial) << characterCountUpTo(pdf.text, 200000) << pdf.text.substr(0, 100);
    }
}

// A scan of a few pages of prose, made by Ghostscript at 150 dpi.
std::string scanOf(const std::vector<std::vector<std::string>>& pages) {
    return makeTestPDF(postscriptPages(pages), TestPDFKind::scan, "-r150");
}

TEST(ReadPDFText, ReadsAScanWholeAsReadingItsPagesOneByOneWould) {
    const std::vector<std::string> sentences = {
        "El informe describe las ventas del primer trimestre",
        "Los resultados muestran un crecimiento moderado",
        "La empresa abrira dos oficinas nuevas este verano",
        "Las conclusiones se presentan en la ultima seccion",
    };
    std::vector<std::vector<std::string>> pages;
    for (int page = 0; page < 8; ++page) {
        std::vector<std::string> lines;
        for (int line = 0; line < 6; ++line) lines.push_back(sentences[(page + line) % sentences.size()]);
        lines.push_back("Pagina numero " + std::to_string(page + 1));
        pages.push_back(lines);
    }
    std::string onePageAtATime;
    for (std::size_t page = 0; page < pages.size(); ++page) {
        const std::string text = readPDFText(scanOf({pages[page]})).text;
        ASSERT_TRUE(text.starts_with("\n[Página 1]\n")) << page << ": " << text;
        onePageAtATime +=
            "\n[Página " + std::to_string(page + 1) + "]\n" + text.substr(std::string("\n[Página 1]\n").size());
    }
    const std::string whole = readPDFText(scanOf(pages)).text;
    EXPECT_EQ(whole, onePageAtATime);
    EXPECT_NE(whole.find("Pagina numero 8"), std::string::npos) << whole;
}

}  // namespace
