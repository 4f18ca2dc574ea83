// XML and path objects: documents loaded from and saved to a path, paths stored as element
// text, and the debugging dumps into a folder on the user's desktop.
#pragma once

#include <string_view>

#include <pugixml.hpp>

#include <basalt/fs/path.hpp>
#include <basalt/utils/mem_obj.hpp>

namespace kvKorvoV17_10_14 {

namespace PugiXML {

// Loads the file (encoding detected) and takes the apostrophes off four-character codes;
// eNoErr, or the pugixml status as a library code (xml_status_to_error).
int read_xml_from_file(const FM::KCStPath& path, pugi::xml_document& doc, unsigned options = 0);
// Creates the parent folder, then saves with an indent of four spaces and flags (0 means
// pugixml's format_indent); the folder creation's code when the save succeeded, else
// eFMWriteFailed.
int write_xml_to_file(const pugi::xml_document& doc, const FM::KCStPath& path, unsigned flags = 0);

// The element text as a normalised path; path is replaced only by a usable one.
void ReadFromXML_KTPathRef(pugi::xml_node node, FM::KCStPath& path);
// The element text = the path's text (empty for an object without reference).
pugi::xml_node WriteToXML_KTPathRef(const FM::KCStPath& path, pugi::xml_node node);

}  // namespace PugiXML

// Desktop/plugins_xml/subfolder/file_name, for looking at documents while debugging. The
// subfolder is one folder name: cut to 255 characters, "/" and "\" become "_".
int write_xml_to_desktop(const pugi::xml_document& doc, std::string_view subfolder, std::string_view file_name);
// The node is copied into a new document first.
int write_xml_to_desktop(pugi::xml_node node, std::string_view subfolder, std::string_view file_name);
int write_memobj_to_desktop(const Utils::KCStMemObj& block, std::string_view subfolder, std::string_view file_name);

}  // namespace kvKorvoV17_10_14

using kvKorvoV17_10_14::write_memobj_to_desktop;
using kvKorvoV17_10_14::write_xml_to_desktop;
