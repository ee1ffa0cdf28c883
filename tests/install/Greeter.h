/*
 * Declares the interface that plug-in and host share, destroyed through its virtual destructor.
 */
#pragma once

#include <string>

class Greeter {
public:
    virtual ~Greeter() = default;
    virtual std::string Greet() const = 0;
};
