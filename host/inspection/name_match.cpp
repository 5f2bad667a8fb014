#include "host/inspection/name_match.h"

#include <algorithm>
#include <vector>

#include "host/base/edit_distance.h"
#include "host/base/message.h"

namespace pp::inspection {
namespace {

// Names longer than this are compared only for case and separators.
constexpr size_t kMaxEditDistanceLength = 256;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(const std::string& text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Letter case folded and the separators people mix up ('.', '_', '-', ' ') made one.
std::string loose(const std::string& text) {
  std::string out = folded(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '_' || c == '-' || c == ' '; }, '.');
  return out;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string describe_difference(const std::string& candidate, const std::string& gauge_name) {
  if (candidate == gauge_name) return {};
  if (folded(candidate) == folded(gauge_name)) return "differs from the gauge name only in letter case";
  if (loose(candidate) == loose(gauge_name)) {
    return "differs from the gauge name only in its separators (. _ -) or letter case";
  }
  const std::string a = folded(candidate), b = folded(gauge_name);
  if (a.size() <= kMaxEditDistanceLength && b.size() <= kMaxEditDistanceLength) {
    const size_t distance = edit_distance(a, b);
    if (distance <= 2 && std::min(a.size(), b.size()) > 2 * distance) {
      if (distance == 1 && b.size() == a.size() + 1) return "is one letter shorter than the gauge name";
      if (distance == 1 && a.size() == b.size() + 1) return "is one letter longer than the gauge name";
      return concat("differs from the gauge name by ", distance, distance == 1 ? " letter" : " letters");
    }
  }
  if (starts_with(a, b)) return "starts with the gauge name but goes on";
  if (starts_with(b, a)) return "is only the beginning of the gauge name";
  return "is not the gauge name";
}

std::string strip_gau(const std::string& file_name) {
  if (file_name.size() > 4 && folded(file_name.substr(file_name.size() - 4)) == ".gau") {
    return file_name.substr(0, file_name.size() - 4);
  }
  return file_name;
}

}  // namespace pp::inspection
