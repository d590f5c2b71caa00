// The module's version block, one NUL-terminated "key=value" text per entry,
// kept in its own section of the library file.
#include "platform/ModuleVersion.h"

QV_VERSION_BLOCK_SECTION extern const char kQvpVersionBlock[] =
    "FixedFileVersion=6.124.0.0\0"
    "FileVersion=6,124,0,0\0"
    "FileDescription=Protocol Decode for Qvp_RFC_3344_MIP DLL\0"
    "InternalName=Qvp_RFC_3344_MIP\0"
    "OriginalFilename=Qvp_RFC_3344_MIP.DLL";
