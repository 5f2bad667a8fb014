#include "tests/containment/hand_made_gauge.h"

#include <cstring>
#include <string>

#include "frame/gauge_records.h"

namespace pp::testing {

namespace {

constexpr uint32_t kImageBase = HandMadeDll{}.image_base;

// The .data bytes from kHandMadeExtraDataRva, with the offsets of every pointer in them (each
// needs a relocation, as the image is loaded away from its preferred base).
class DataBlock {
 public:
  DataBlock() : bytes_(kHandMadeSectionBytes - (kHandMadeExtraDataRva - kHandMadeDataRva), 0) {}
  void word(uint32_t rva, uint32_t value) { std::memcpy(&bytes_.at(rva - kHandMadeExtraDataRva), &value, 4); }
  void pointer(uint32_t rva, uint32_t target_rva) {
    word(rva, kImageBase + target_rva);
    pointers_.push_back(static_cast<uint16_t>(rva - kHandMadeDataRva));
  }
  void text(uint32_t rva, const std::string& s) {
    std::memcpy(&bytes_.at(rva - kHandMadeExtraDataRva), s.data(), s.size());
  }
  std::vector<uint8_t> bytes() const { return bytes_; }
  RelocationBlock relocations() const {
    RelocationBlock block{kHandMadeDataRva, {}};
    for (uint16_t offset : pointers_) block.entries.push_back({3, offset});
    return block;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint16_t> pointers_;
};

// Field positions in the 32-bit records.
constexpr uint32_t field(uint32_t record, size_t offset) { return record + static_cast<uint32_t>(offset); }

}  // namespace

std::vector<uint8_t> HandMadeGauge::bytes() const {
  DataBlock d;
  d.word(field(kGaugeLinkage, 0), kModuleIdentifier);
  d.pointer(field(kGaugeLinkage, 4), module_start);
  d.pointer(field(kGaugeLinkage, 8), kGaugeReturn);  // module stop
  d.pointer(field(kGaugeLinkage, 24), kGaugeHeaderRva);

  d.word(field(kGaugeImportTable, 0), kPanelServicesIdentifier);

  d.word(field(kGaugeHeaderRva, 0), kGaugeHeaderVersion);
  d.pointer(field(kGaugeHeaderRva, 4), name);
  d.pointer(field(kGaugeHeaderRva, 8), kGaugeElementList);
  const uint32_t routines[] = {kGaugeReturn, install, kGaugeReturn, update, kGaugeReturnOneWord, kGaugeReturn,
                               kGaugeReturn};  // query .. kill
  for (size_t i = 0; i < std::size(routines); ++i) d.pointer(field(kGaugeHeaderRva, 12 + 4 * i), routines[i]);
  d.word(field(kGaugeHeaderRva, 44), 50);  // default width

  d.pointer(kGaugeElementList, kGaugeBackground);
  d.word(field(kGaugeBackground, 0), kStaticImageElement);
  d.word(field(kGaugeBackground, 4), 0x1000);
  d.pointer(field(kGaugeBackground, 32), kGaugeHeaderRva);
  d.text(kGaugeName, "handmade");
  d.text(kGaugeNameAtDataEnd, "overlong");  // eight letters, and the section ends

  HandMadeDll dll;
  dll.entry_point = entry;
  dll.exports = {{"ImportTable", kGaugeImportTable}, {"Linkage", kGaugeLinkage}};
  dll.code = {0xC3, 0xC2, 0x04, 0x00};  // ret; ret 4
  dll.code.resize(kGaugeOwnCode - kHandMadeExtraCodeRva, 0xCC);
  dll.code.insert(dll.code.end(), own_code.begin(), own_code.end());
  dll.data = d.bytes();
  dll.extra_relocations = {d.relocations()};
  dll.text_characteristics = text_characteristics;
  dll.data_characteristics = data_characteristics;
  dll.imports = imports;
  return dll.bytes();
}

}  // namespace pp::testing
