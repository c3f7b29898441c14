// Compiled with the include paths of one module's own sources and one header of the tree
// (PROBE_HEADER): whether it compiles says whether that module can see that header.
#include PROBE_HEADER
