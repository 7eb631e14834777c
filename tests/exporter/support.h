// Helpers of the exporter suites: promtool's verdict on a text and a
// parse of the samples the exporter wrote.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace exportertest {

inline std::string g_promtool;  // empty: the check is skipped (no promtool for this target)

// "" when `promtool check metrics` accepts the text (or there is no
// promtool), else what it said.
std::string PromtoolProblems(const std::string& text);

// The value of the one sample whose name and labels are given, as written
// by the exporter ({k="v",...} in the order written); nullopt when absent.
std::optional<double> SampleValue(const std::string& text, const std::string& series);
// Samples of a family (name followed by '{' or ' ').
int CountSamples(const std::string& text, const std::string& name);

}  // namespace exportertest
