// Every static object of the module that is built at load, in one
// translation unit: objects of one unit are built in the order of their
// definitions and destroyed in reverse, so the order below is the order of
// loading whatever the link order, and unloading undoes it backwards.
//
// The airlink attribute catalogue comes first of all: it is a constant
// table, complete before any code of the module runs, so it needs no place
// here. The attribute identifiers likewise start as constants and are
// filled in by the first object below.
#include "module/ModuleStatics.h"

#include "host/AttributeIds.h"
#include "host/SharedMain.h"
#include "platform/Afx.h"

namespace {

// Looks the attribute identifiers up in the host's schema when it is built.
struct AttributeIdentifierResolution {
  AttributeIdentifierResolution() { ResolveAttributeIdentifiers(GetSchemaDefsDynamic); }
};

}  // namespace

static AttributeIdentifierResolution g_attributeIdentifierResolution;

CProtocolDecoderConfig g_decoderConfig("RFC", "3344", "MIP", 0x10000, "Quilvo Ltd.");

Qvp_RFC_3344_MIPApp theApp;

CQvuLoggerQvoLogging g_logger("quilvo.fileformats.qvp_rfc_3344_mip", nullptr);

// Last: the framework initialises the application once everything above is
// built, and runs its exit before anything above is destroyed.
static CAfxLibraryLifetime g_libraryLifetime(theApp);
