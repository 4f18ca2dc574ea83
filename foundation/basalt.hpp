// Basalt: the whole public interface of the foundation library in one include.
#pragma once
#include <basalt/threads/error_codes.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/text/legacy_fixed_string.hpp>
#include <basalt/threads/timing.hpp>
