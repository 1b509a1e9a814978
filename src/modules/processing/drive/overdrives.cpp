/*
 * Defines the DriveModel constants that the module types in overdrives.h take as template
 * arguments: parameter lists, texts, bitmap names and panel layout. No audio is processed here;
 * the curve and the chain are paired with each model in that header. TDriveModule finds its ports
 * by position, so the order and length of a list must fit the DriveChain chosen there.
 */
#include "modules/processing/drive/overdrives.h"

#include "modules/processing/drive/drive_parameters.h"

namespace kd::drive {
namespace {

constexpr std::string_view kToneText = "Post-processing coloration filter cutoff frequency.";
constexpr std::string_view kStrengthText = "Control effect strength.";

// Drive, S and Q.
constexpr ParameterDescription Strength(std::string_view name) { return Percent(name, kStrengthText, 50.0f); }

// At the default of 50 the drive factor is 0.5, and DriveMix gives half the pre-filtered sample
// plus half the shaped one.
constexpr ParameterDescription kDrive = Strength("Drive");
constexpr ParameterDescription kTone = Frequency("Tone", kToneText, 10750.0f, 500.0f, 22000.0f);
// The defaults, 1 Hz here and 22000 Hz for the low-pass, open the pre-filters as wide as their
// ranges allow.
constexpr ParameterDescription kHighPass =
    Frequency("Hi-Pass", "High-pass pre-filter cut-off frequency.", 1.0f, 1.0f, 15000.0f);
constexpr ParameterDescription kLowPass =
    Frequency("Low-Pass", "Low-pass pre-filter cut-off frequency.", 22000.0f, 50.0f, 22000.0f);

// For DriveChain::Plain: Amp, Drive and Tone fall on indices 0, 1 and 2.
constexpr ParameterDescription kPlainPorts[] = {AmpParameter(6.0f), kDrive, kTone};
// Hi-Pass must stay at index 3 and Low-Pass at 4; swapped, each knob would move the other filter.
constexpr ParameterDescription kNarrowPorts[] = {AmpParameter(6.0f), kDrive, kTone, kHighPass, kLowPass};
// The 12 dB widens only the port's range; TrimEnvelope spans -12 to +12 dB for the 6 dB lists as
// well.
constexpr ParameterDescription kWidePorts[] = {AmpParameter(12.0f), kDrive, kTone, kHighPass, kLowPass};
// The second control moves Tone to index 3 and the pre-filters to 4 and 5, as kControls = 2 makes
// the template expect.
constexpr ParameterDescription kSquashPorts[] = {AmpParameter(6.0f), Strength("S"), Strength("Q"), kTone,
                                                 kHighPass,          kLowPass};

constexpr DriveModel FiveKnob(std::string_view name, std::string_view description, std::string_view bitmap,
                              std::string_view presets, std::string_view failure,
                              std::span<const ParameterDescription> ports, uint32_t variant) {
  // The ports are held as a span, so the array passed in must outlive the model; the lists above
  // have static storage.
  return {.description = EightChannel(name, description, bitmap, presets, failure, ports),
          .panelVariant = variant,
          .panelHeight = 4};
}

}  // namespace

// Keeps the DriveModel defaults, variant 0 and a height of one grid cell.
const DriveModel kOverdriveMk1 = {
    .description =
        EightChannel("Overdrive Mk1", "Soft overdrive / distortion effect. Warm and gentle.",
                     "MOD_OVERDRIVE1_SMALL_BMP", "ZN_MOD_OVERDRIVE1", "MOD OVERDRIVE1 GET GUI", kPlainPorts)};
const DriveModel kOverdriveMk2 =
    FiveKnob("Overdrive Mk2", "Soft overdrive / distortion effect. Nice but particular character.",
             "MOD_OVERDRIVE2_SMALL_BMP", "ZN_MOD_OVERDRIVE2", "MOD OVERDRIVE2 GET GUI", kNarrowPorts, 1);
const DriveModel kRivizIdavu =
    FiveKnob("RivizIdavu",
             "Punch distortion effect. Adds instant punch to any signal, without distorting too obviously.",
             "MOD_OVERDRIVE3_SMALL_BMP", "ZN_MOD_OVERDRIVE3", "MOD OVERDRIVE3 GET GUI", kNarrowPorts, 2);
const DriveModel kZizOruru =
    FiveKnob("ZizOruru Mk1", "Distortion effect. Covers medium to strong trashing.",
             "MOD_ZIZORURU1_SMALL_BMP", "ZN_MOD_ZIZORURU1", "MOD ZIZORURU1 GET GUI", kWidePorts, 3);
const DriveModel kDavovIzevMk1 =
    FiveKnob("Davov Izev Mk1", "Fuzz distortion effect. Strong, no compromise.", "MOD_BLACKFUZZ1_SMALL_BMP",
             "ZN_MOD_BLACKFUZZ1", "MOD BLACKFUZZ1 GET GUI", kWidePorts, 5);
const DriveModel kDavovIzevMk2 =
    FiveKnob("Davov Izev Mk2", "Fuzz distortion effect. Amongst the trashiests modules.",
             "MOD_BLACKFUZZ2_SMALL_BMP", "ZN_MOD_BLACKFUZZ2", "MOD BLACKFUZZ2 GET GUI", kWidePorts, 6);
// At Drive 50, FuzzPink multiplies its input by 1 + 74 * 0.5 = 38 and scales its result by about
// 0.65, before the mix.
const DriveModel kRovaZidu =
    FiveKnob("Rova Zidu", "Ultra strong fuzz distortion effect. Beware, this one is nasty!",
             "MOD_PINKFUZZ1_SMALL_BMP", "ZN_MOD_PINKFUZZ1", "MOD PINKFUZZ1 GET GUI", kWidePorts, 7);
const DriveModel kRuvorazar = {
    .description = EightChannel(
        "Ruvorazar Orovavedir",
        "Strong distortion effect. Semi-parametric ultra strong signal squasher, this beast has no mercy!",
        "MOD_SASQUATCH_SMALL_BMP", "ZN_MOD_SASQUATCH", "MOD SASQUATCH GET GUI", kSquashPorts),
    .panelHeight = 4};

}  // namespace kd::drive
