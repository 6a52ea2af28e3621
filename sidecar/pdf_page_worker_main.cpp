// The PDF page worker: started by the sidecar, from the sidecar's folder, to
// read the pages of one document under the limits the sidecar sets. It reads
// the document and then page requests on standard input, and answers each on
// standard output, until the input ends.

#include "research/pdf_page_reading.h"

int main() { return runPDFPageWorker(); }
