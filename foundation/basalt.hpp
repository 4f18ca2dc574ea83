// Basalt: the whole public interface of the foundation library in one include.
#pragma once
#include <basalt/text/base64.hpp>
#include <basalt/text/conversions.hpp>
#include <basalt/text/display_names.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/text/four_cc.hpp>
#include <basalt/text/id16.hpp>
#include <basalt/text/legacy_fixed_string.hpp>
#include <basalt/text/text_helpers.hpp>
#include <basalt/text/utf8.hpp>
#include <basalt/text/version.hpp>
#include <basalt/threads/error_codes.hpp>
#include <basalt/threads/threads.hpp>
#include <basalt/threads/timing.hpp>
#include <basalt/utils/command_line.hpp>
#include <basalt/utils/mem_obj.hpp>
