// The sidecar process: started by the application with --profile-scope=,
// it answers framed JSON requests on standard input until the input ends.

#include "host_state.h"
#include "message_channel.h"

int main(int argc, char* argv[]) {
    initializeHostState(argc, argv);
    runRequestLoop();
    return 0;
}
