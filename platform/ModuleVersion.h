// Where a library keeps its version block: a read-only section of the file
// named .qvp_version, which tools read without loading the library.
#pragma once

#define QV_VERSION_BLOCK_SECTION __attribute__((section(".qvp_version"), used))
