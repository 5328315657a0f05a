/*
 * Gives the class name and message of an exception for reports: the player's own errors name
 * themselves, and others get their demangled type name.
 */
#include "errors.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

QString exceptionClassName(const std::exception& e)
{
    if (auto* ours = dynamic_cast<const EVimboError*>(&e))
        return QString::fromLatin1(ours->className());
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
    // Falls back to the raw type name when demangling fails.
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : typeid(e).name());
}

QString exceptionMessage(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}
