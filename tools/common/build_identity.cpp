#include "tools/common/build_identity.h"

// Generated in the build folder at every build, rewritten only when the
// identity changes, so that only this file recompiles then.
#include "bb_build_identity.h"

const char* build_commit() { return BB_BUILD_COMMIT; }
const char* build_tree_modified() { return BB_BUILD_TREE_MODIFIED; }
const char* build_utc() { return BB_BUILD_UTC; }

std::string version_text(const char* program, const char* release) {
    return std::string(program) + " " + release + "\ncommit " + build_commit() +
           " (tree modified: " + build_tree_modified() + ")\nbuilt " + build_utc() + "\n";
}
