// The module's version block, one NUL-terminated "key=value" text per entry,
// kept in its own section of the library file.
#include "module/PluginVersion.h"
#include "platform/ModuleVersion.h"

QV_VERSION_BLOCK_SECTION extern const char kQvpVersionBlock[] =
    "FixedFileVersion=" QVP_VERSION_DOTTED "\0"
    "FileVersion=" QVP_VERSION_COMMAS "\0"
    "FileDescription=Protocol Decode for Qvp_RFC_3344_MIP DLL\0"
    "InternalName=Qvp_RFC_3344_MIP\0"
    "OriginalFilename=Qvp_RFC_3344_MIP.DLL";
