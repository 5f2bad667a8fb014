// A whole gauge module put together byte by byte on the hand-made DLL (tests/loading): Linkage,
// ImportTable, a gauge header, a background element and a name in .data, routines of a few
// hand-assembled instructions in .text. Each routine just returns unless the test points it at
// its own code, so one module differs from the good one in exactly the way a test asks.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/loading/hand_made_dll.h"

namespace pp::testing {

// Where the parts lie (rvas).
inline constexpr uint32_t kGaugeReturn = kHandMadeExtraCodeRva;            // ret
inline constexpr uint32_t kGaugeReturnOneWord = kHandMadeExtraCodeRva + 1;  // ret 4
inline constexpr uint32_t kGaugeOwnCode = kHandMadeExtraCodeRva + 0x10;    // the test's code
inline constexpr uint32_t kGaugeLinkage = kHandMadeExtraDataRva;
inline constexpr uint32_t kGaugeImportTable = kGaugeLinkage + 0x20;
inline constexpr uint32_t kGaugeHeaderRva = kGaugeImportTable + 0x10;
inline constexpr uint32_t kGaugeElementList = kGaugeHeaderRva + 0x60;
inline constexpr uint32_t kGaugeBackground = kGaugeElementList + 0x10;
inline constexpr uint32_t kGaugeName = kGaugeBackground + 0x50;  // "handmade"
// The last 8 bytes of .data: a name there has no NUL before the section ends.
inline constexpr uint32_t kGaugeNameAtDataEnd = kHandMadeDataRva + kHandMadeSectionBytes - 8;

struct HandMadeGauge {
  std::vector<uint8_t> own_code;  // at kGaugeOwnCode
  // Routine addresses (rvas); the entry routine of the hand-made DLL returns 1.
  uint32_t entry = kHandMadeCodeRva;
  uint32_t module_start = kGaugeReturn;
  uint32_t install = kGaugeReturnOneWord;
  uint32_t update = kGaugeReturn;
  uint32_t name = kGaugeName;
  uint32_t text_characteristics = 0x60000020;
  uint32_t data_characteristics = 0xC0000040;  // the section every record lies in
  std::vector<ImportedDllNames> imports;  // what a vendor's compiler would have it import

  std::vector<uint8_t> bytes() const;
};

}  // namespace pp::testing
