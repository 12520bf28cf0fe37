#pragma once

// The build's identity, recorded at build time (cmake/build_identity.cmake):
// the commit, whether the tree had changes, and when it was built.

#include <string>

// The commit's full id, or "unknown" outside a git checkout.
const char* build_commit();
// "yes", "no", or "unknown" outside a git checkout.
const char* build_tree_modified();
// When this identity was first built, UTC, ISO 8601.
const char* build_utc();

// The lines --version prints: the program and release, then the commit with
// whether the tree was modified, then the build date; each ends in a newline.
std::string version_text(const char* program, const char* release);
