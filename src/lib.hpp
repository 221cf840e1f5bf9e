#pragma once

namespace tollimerra {

// Builds and runs the application for the given command line; answers the
// process's exit status.
int run(int argc, char** argv);

}  // namespace tollimerra
