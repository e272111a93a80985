// Trims what the static C++ runtime pulls into every Windows program.
//
// The runtime's default terminate handler prints the demangled type of an
// uncaught exception, which links the whole demangler (about 45 KB) into a
// GUI program that has no console to print to. Its helpers that throw the
// standard logic errors build std::out_of_range and friends, which link the
// runtime's second (reference-counted) string implementation. Our own
// definitions replace both: they are linked into each program directly (an
// interface source of the platform library), so the linker never takes the
// runtime's copies.
#include <cstdlib>
#include <new>
#include <typeinfo>

#include "platform/sysutils.h"

namespace __gnu_cxx {
// Nothing to print to: end the program the way an unhandled error does.
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
// The texts are the runtime's own reasons; the platform's exception class
// carries them like any other failure.
void __throw_out_of_range_fmt(const char* what, ...) { throw platform::Exception(what); }
void __throw_out_of_range(const char* what) { throw platform::Exception(what); }
void __throw_length_error(const char* what) { throw platform::Exception(what); }
void __throw_logic_error(const char* what) { throw platform::Exception(what); }
void __throw_invalid_argument(const char* what) { throw platform::Exception(what); }
void __throw_domain_error(const char* what) { throw platform::Exception(what); }
void __throw_range_error(const char* what) { throw platform::Exception(what); }
void __throw_runtime_error(const char* what) { throw platform::Exception(what); }
void __throw_overflow_error(const char* what) { throw platform::Exception(what); }
void __throw_underflow_error(const char* what) { throw platform::Exception(what); }
// These carry no text and cost nothing: thrown as the runtime does.
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_bad_exception() { throw std::bad_exception(); }
}  // namespace std
