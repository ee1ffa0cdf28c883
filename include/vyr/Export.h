#pragma once

/// Marks a class or function that libvyr exports, type information included.
#define VYR_API __attribute__((visibility("default")))
