// The main of a test program whose tests read PDF text: the PDF text starts
// the running program again as its page worker.

#include "research/pdf_page_reading.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kPDFPageWorkerMode) == 0) return runPDFPageWorker();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
