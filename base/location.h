#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

namespace base {

// Where a task was posted from. The names are static strings; the program counter is
// kept for diagnostics only.
class Location {
 public:
  constexpr Location() = default;
  constexpr Location(const char* function_name, const char* file_name, int line_number,
                     const void* program_counter)
      : function_name_(function_name),
        file_name_(file_name),
        line_number_(line_number),
        program_counter_(program_counter) {}

  const char* function_name() const { return function_name_; }
  const char* file_name() const { return file_name_; }
  int line_number() const { return line_number_; }
  const void* program_counter() const { return program_counter_; }

 private:
  const char* function_name_ = "unknown";
  const char* file_name_ = "unknown";
  int line_number_ = -1;
  const void* program_counter_ = nullptr;
};

// The caller's return address.
const void* GetProgramCounter();

}  // namespace base

// A location naming its function explicitly, for example
//   FROM_HERE_WITH_FUNCTION("task::TaskBase::RunTask").
#define FROM_HERE_WITH_FUNCTION(function_name) \
  ::base::Location(function_name, __FILE__, __LINE__, ::base::GetProgramCounter())
#define FROM_HERE FROM_HERE_WITH_FUNCTION(__func__)

#endif  // BASE_LOCATION_H_
