#pragma once

#include <string_view>

#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

/// The writes of a routine that gives its formatted output an error branch: a write that fails
/// ends the run through WRERROR with the unit and the routine's name (" in subr outhess").
/// `plain()` is the unit itself, for the few writes that have no branch of their own (their
/// failure ends the run through the record-file layer's report).
class CheckedWriter {
 public:
  CheckedWriter(int unit_number, std::string_view routine)
      : file_(unit(unit_number)), number_(unit_number), routine_(routine) {}

  template <class... T>
  void format(std::string_view edit, const T&... items) {
    if (!file_.try_format(edit, items...).ok()) WRERROR(number_, routine_);
  }
  template <class... T>
  void list(const T&... items) {
    if (!file_.try_list(items...).ok()) WRERROR(number_, routine_);
  }
  Unit& plain() { return file_; }

 private:
  Unit& file_;
  int number_;
  std::string_view routine_;
};

}  // namespace torvex
