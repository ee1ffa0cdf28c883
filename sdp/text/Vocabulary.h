/*
 * Ties the enumerations of Sdp to the words that stand for them in the text, so that reader and
 * writer share one spelling. WordOf goes from value to word by index, and ValueOf from word to
 * value by search. A table therefore has to list its words in the order of the enumerators. Moving
 * a word changes what is read and written, and nothing fails to compile.
 */
#pragma once

#include <vyr/sdp/model/Sdp.h>

#include <array>
#include <string_view>

namespace Vyr::SdpText {

/// The words of an enumeration, indexed by its values. Its `Unknown`, if it has one, is the size of the table.
template <class Enum>
inline constexpr auto WORDS = nullptr;

template <>
inline constexpr std::array WORDS<Sdp::AddressType_e> = {"IP4", "IP6"};
template <>
inline constexpr std::array WORDS<Sdp::MidType_e> = {"primary", "secondary"};
// The words include what separates them from the value, so the writer can append the value
// directly.
template <>
inline constexpr std::array WORDS<Sdp::MediaAttributes_e> = {
    "source-filter: ", "rtpmap:", "fmtp:", "ts-refclk:", "mediaclk:", "ptime:"};
// The "=" is part of the word, and the reader keeps it when it looks a kind up.
template <>
inline constexpr std::array WORDS<Sdp::RefClockType_e> = {"ptp=", "localmac="};
template <>
inline constexpr std::array WORDS<Sdp::Sampling_e> = {"YCbCr-4:4:4",   "YCbCr-4:2:2",   "YCbCr-4:2:0", "CLYCbCr-4:4:4",
                                                      "CLYCbCr-4:2:2", "CLYCbCr-4:2:0", "ICtCp-4:4:4", "ICtCp-4:2:2",
                                                      "ICtCp-4:2:0",   "RGB",           "XYZ",         "KEY"};
template <>
inline constexpr std::array WORDS<Sdp::Tcs_e> = {"SDR",          "PQ",       "HLG",     "LINEAR",  "BT2100LINPQ",
                                                 "BT2100LINHLG", "ST2065-1", "ST428-1", "DENSITY", "UNSPECIFIED"};
template <>
inline constexpr std::array WORDS<Sdp::Colorimetry_e> = {"BT601",    "BT709",       "BT2020", "ST2065-1",
                                                         "ST2065-3", "UNSPECIFIED", "XYZ"};
template <>
inline constexpr std::array WORDS<Sdp::PackingMode_e> = {"2110GPM", "2110BPM"};
template <>
inline constexpr std::array WORDS<Sdp::SenderType_e> = {"2110TPN", "2110TPNL", "2110TPW"};
template <>
inline constexpr std::array WORDS<Sdp::AudioEncoding_e> = {"L16", "L24"};
template <>
inline constexpr std::array WORDS<Sdp::AudioSamplingRate_e> = {"44100", "48000", "96000"};
template <>
inline constexpr std::array WORDS<Sdp::AudioChannelCount_e> = {"1",  "2",  "4",  "6",  "8", "10",
                                                               "12", "14", "16", "24", ""};
// "U" stands without its number, which the audio record holds.
template <>
inline constexpr std::array WORDS<Sdp::AudioChannelSymbol_e> = {"M",  "DM",  "ST",   "LtRt", "51",
                                                                "71", "222", "SGRP", "U"};
template <>
inline constexpr std::array WORDS<Sdp::AudioPacketTime_e> = {"0.125", "0.250", "0.333", "1", "4"};

// A negative value becomes a very large one in the cast and so has no word. An enumeration without
// a table does not compile here, as `nullptr` has no size.
template <class Enum>
constexpr bool HasWord(Enum value)
{
    return static_cast<size_t>(value) < WORDS<Enum>.size();
}

/// Empty for a value outside the table.
template <class Enum>
constexpr std::string_view WordOf(Enum value)
{
    return HasWord(value) ? WORDS<Enum>[static_cast<size_t>(value)] : "";
}

/// `Unknown` for a word outside the table.
template <class Enum>
Enum ValueOf(std::string_view word)
{
    // A failed search returns the size of the table, which is only `Unknown` if that enumerator
    // follows the last word. Adding a word without its enumerator, or the reverse, stops the build
    // here.
    static_assert(static_cast<size_t>(Enum::Unknown) == WORDS<Enum>.size());
    return static_cast<Enum>(Sdp::GetStringToEnum(WORDS<Enum>.data(), word, WORDS<Enum>.size()));
}

} // namespace Vyr::SdpText
