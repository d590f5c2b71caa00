// The accounting data of a 3GPP2 vendor-specific extension: airlink records
// made of RADIUS attributes.
#pragma once

#include <cstdint>

#include "platform/ByteReader.h"
#include "decode/FrameOutput.h"

// Decodes the application data that `records` covers. With sub type 1 it is
// a sequence of RADIUS attributes: the airlink sub-attributes of attribute 26
// and the attributes 31 and 46 are shown and reported; other attributes are
// stepped over. The walk ends at the first attribute that is unknown, has a
// length below 2, or reaches past the bytes that hold it, and after
// sub-attributes whose vendor lengths add up to more than their attribute
// holds: those are each read with their own vendor length, inside `records`.
void DecodeAccountingRecords(ByteReader records, std::uint8_t subType, FrameOutput& out);
