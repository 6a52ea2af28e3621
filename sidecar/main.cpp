// The sidecar process: started by the application with --profile-scope=,
// it answers framed JSON requests on standard input until the input ends.

#include "actions/request_dispatch.h"
#include "host/host_state.h"
#include "host/message_channel.h"

int main(int argc, char* argv[]) {
    initializeHostState(argc, argv);
    runRequestLoop([](const Json& request, bool streamEvents) { return dispatchRequest(request, streamEvents); });
    return 0;
}
