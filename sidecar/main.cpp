// The sidecar process: started by the application with --profile-scope=,
// it answers framed JSON requests on standard input until the input ends.

#include "actions/request_dispatch.h"
#include "host/host_state.h"
#include "host/message_channel.h"
#include "research/pdf_page_reading.h"

#include <cstring>

int main(int argc, char* argv[]) {
    // Started by the sidecar itself to read the pages of a PDF document.
    if (argc == 2 && std::strcmp(argv[1], kPDFPageWorkerMode) == 0) return runPDFPageWorker();
    initializeHostState(argc, argv);
    runRequestLoop([](const Json& request, bool streamEvents) { return dispatchRequest(request, streamEvents); });
    return 0;
}
