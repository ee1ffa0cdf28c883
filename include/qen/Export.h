#pragma once

/// Marks a class or function that libqentools exports, type information included.
#define QEN_API __attribute__((visibility("default")))
