/*
 * Checks how the display probes turn scripted BIOS answers into a result. Each parameterised suite
 * copies one row into a ScriptedBios, calls ProbeDisplay, ProbeVesa or DetectAdapter, and compares
 * the answer. DetectAdapter returns nothing and writes the global AdapterClass, so its tests read
 * that global straight after each call. The display rows also fix the order of fallbacks: the
 * display combination answer counts only when AL is 0x1A; otherwise the EGA information answer
 * decides; when that also does not, the equipment list's initial video mode bits decide.
 */
#include "display/adapter.h"

#include <gtest/gtest.h>

namespace quelmo {
namespace {

// A video BIOS whose every answer a test sets.
struct ScriptedBios : VideoBios {
  // The defaults stand for a VGA colour display with no VESA: AL 0x1A with BL 0x08, status 0x00
  // for the VESA call, and an EGA BX of 0x0010, which the rows use wherever the EGA call must not
  // decide.
  DisplayCombination combination{0x1A, 0x08};
  EgaInformation ega{0x0010};
  std::uint16_t equipment = 0;
  VesaInformation vesa{0x00, {0, 0, 0, 0}};

  DisplayCombination ReadDisplayCombination() const override { return combination; }
  EgaInformation ReadEgaInformation() const override { return ega; }
  std::uint16_t ReadEquipmentList() const override { return equipment; }
  VesaInformation ReadVesaInformation() const override { return vesa; }
};

// al and bl are the display combination call's answer, egaBx is BX from the EGA information call,
// and equipment is the equipment list word.
struct DisplayCase {
  const char* name;
  std::uint8_t al;
  std::uint8_t bl;
  std::uint16_t egaBx;
  std::uint16_t equipment;
  std::uint8_t expectedKind;
};

class ProbeDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ProbeDisplayTest, MapsTheBiosAnswers) {
  const DisplayCase& c = GetParam();
  ScriptedBios bios;
  bios.combination = {c.al, c.bl};
  bios.ega = {c.egaBx};
  bios.equipment = c.equipment;
  EXPECT_EQ(ProbeDisplay(bios), c.expectedKind);
}

// The last argument names each generated test after its row, so every row name must be unique and
// usable as an identifier.
INSTANTIATE_TEST_SUITE_P(
    AllRows, ProbeDisplayTest,
    ::testing::Values(DisplayCase{"NoDisplay", 0x1A, 0x00, 0x0010, 0, 0},
                      DisplayCase{"Monochrome", 0x1A, 0x01, 0x0010, 0, 1},
                      DisplayCase{"Cga", 0x1A, 0x02, 0x0010, 0, 2},
                      DisplayCase{"EgaColour", 0x1A, 0x04, 0x0010, 0, 4},
                      DisplayCase{"EgaMono", 0x1A, 0x05, 0x0010, 0, 3},
                      DisplayCase{"VgaMono", 0x1A, 0x07, 0x0010, 0, 5},
                      DisplayCase{"VgaColour", 0x1A, 0x08, 0x0010, 0, 6},
                      DisplayCase{"McgaColourIsUnknown", 0x1A, 0x0C, 0x0010, 0, 2},
                      DisplayCase{"CodeThree", 0x1A, 0x03, 0x0010, 0, 2},
                      DisplayCase{"CodeFF", 0x1A, 0xFF, 0x0010, 0, 2},
                      // Without the display combination call: the EGA information call decides.
                      DisplayCase{"EgaBiosColour", 0x00, 0x08, 0x0003, 0, 4},
                      DisplayCase{"EgaBiosMono", 0x00, 0x08, 0x0103, 0, 3},
                      // Neither call: the equipment list's initial video mode (bits 4 and 5).
                      DisplayCase{"EquipmentMono80", 0x00, 0x08, 0x0010, 0x0030, 1},
                      DisplayCase{"EquipmentColour80", 0x00, 0x08, 0x0010, 0x0020, 2},
                      DisplayCase{"EquipmentColour40", 0x00, 0x08, 0x0010, 0x0010, 2},
                      DisplayCase{"EquipmentNone", 0x00, 0x08, 0x0010, 0x0000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The VESA answer is present only when the status is 0x4F and the signature is exactly
// 'V','E','S','A'; a different word or lower case fails.
struct VesaCase {
  const char* name;
  std::uint8_t al;
  std::array<std::uint8_t, 4> signature;
  bool expected;
};

class ProbeVesaTest : public ::testing::TestWithParam<VesaCase> {};

TEST_P(ProbeVesaTest, NeedsSignatureAndStatus) {
  ScriptedBios bios;
  bios.vesa = {GetParam().al, GetParam().signature};
  EXPECT_EQ(ProbeVesa(bios), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    AllRows, ProbeVesaTest,
    ::testing::Values(VesaCase{"Present", 0x4F, {'V', 'E', 'S', 'A'}, true},
                      VesaCase{"WrongStatus", 0x00, {'V', 'E', 'S', 'A'}, false},
                      VesaCase{"WrongSignature", 0x4F, {'V', 'B', 'E', '2'}, false},
                      VesaCase{"LowerCaseSignature", 0x4F, {'v', 'e', 's', 'a'}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct AdapterCase {
  const char* name;
  std::uint8_t displayCode;
  bool vesa;
  std::uint8_t expectedClass;
};

class DetectAdapterTest : public ::testing::TestWithParam<AdapterCase> {};

// Only BL of the combination answer varies here, and the VESA answer is switched to present only
// when the row asks. VesaOnCgaCodeWins shows that VESA sets the class even when the display code
// would give no class by itself.
TEST_P(DetectAdapterTest, SetsTheClass) {
  ScriptedBios bios;
  bios.combination = {0x1A, GetParam().displayCode};
  if (GetParam().vesa) bios.vesa = {0x4F, {'V', 'E', 'S', 'A'}};
  DetectAdapter(bios);
  EXPECT_EQ(AdapterClass, GetParam().expectedClass);
}

INSTANTIATE_TEST_SUITE_P(
    AllClasses, DetectAdapterTest,
    ::testing::Values(AdapterCase{"VgaWithVesa", 0x08, true, kAdapterVesa},
                      AdapterCase{"VgaOnly", 0x08, false, kAdapterVga},
                      AdapterCase{"VgaMonoOnly", 0x07, false, kAdapterVga},
                      AdapterCase{"VesaOnCgaCodeWins", 0x02, true, kAdapterVesa},
                      AdapterCase{"EgaWithoutVesa", 0x04, false, kAdapterNone},
                      AdapterCase{"McgaWithoutVesa", 0x0C, false, kAdapterNone},
                      AdapterCase{"NoDisplay", 0x00, false, kAdapterNone}),
    [](const auto& info) { return std::string(info.param.name); });

// FixedVideoBios is built from the two facts the SDL probe reports: a display code and whether
// VESA is present. AdapterClass is overwritten on each pass, so every row is checked before the
// next call.
TEST(FixedVideoBios, AnswersAsTheSdlProbeNeeds) {
  struct {
    std::uint8_t code;
    bool vesa;
    std::uint8_t expected;
  } rows[] = {{0x00, false, kAdapterNone}, {0x08, false, kAdapterVga}, {0x08, true, kAdapterVesa}};
  for (const auto& row : rows) {
    DetectAdapter(FixedVideoBios(row.code, row.vesa));
    EXPECT_EQ(AdapterClass, row.expected) << int(row.code) << " " << row.vesa;
  }
}

}  // namespace
}  // namespace quelmo
