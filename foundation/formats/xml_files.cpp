/*
 * Moves XML documents between pugixml trees and files named by path objects, and reports each load
 * or save as an integer library code. Loading parses the file and then normalises the tree; saving
 * makes the parent folder before the file. The desktop dumps share one helper that cleans the
 * subfolder name, creates the folder and builds the file path, and they write only when that
 * helper returns eNoErr.
 */
#include <basalt/formats/xml_files.hpp>

#include <string>
#include <utility>

#include <basalt/formats/xml_values.hpp>
#include <basalt/fs/file_operations.hpp>
#include <basalt/fs/open_files.hpp>
#include <basalt/fs/system_folder_ids.hpp>
#include <basalt/threads/error_codes.hpp>

namespace kvKorvoV17_10_14 {

namespace PugiXML {

int read_xml_from_file(const FM::KCStPath& path, pugi::xml_document& doc, unsigned options) {
  // pugixml takes a folder's size for a file's and reports it as out of memory.
  if (path.IsFolder(true)) {
    // load_file would have emptied the document itself; this early exit has to do it too, or a
    // reused doc would still show its former tree next to the error code.
    doc.reset();
    return eFMReadFailed;
  }
  const pugi::xml_parse_result result =
      doc.load_file(path.NativePathStr().c_str(), get_parse_options(options), pugi::encoding_auto);
  // Runs after a failed parse as well, since pugixml can leave the part read before the error in
  // the tree. The returned code comes from the load result and is not affected by it.
  normalize_KCFourCC_values(doc);
  return xml_status_to_error(result.status);
}

int write_xml_to_file(const pugi::xml_document& doc, const FM::KCStPath& path, unsigned flags) {
  // One level up from the path itself rather than GetParent(), whose text is cut at 255
  // characters and could name another folder.
  FM::KCStPath parent(path);
  // Works on a copy because AppendLevelUp changes the object it is called on and path is still
  // needed for the save.
  parent.AppendLevelUp(1);
  const int created = FM::CreateFolder(parent);
  const bool saved = doc.save_file(path.NativePathStr().c_str(), "    ", flags != 0 ? flags : pugi::format_indent,
                                   pugi::encoding_auto);
  return saved ? created : eFMWriteFailed;
}

void ReadFromXML_KTPathRef(pugi::xml_node node, FM::KCStPath& path) {
  if (!node) return;
  // Built as a separate object first, so text that gives no valid path leaves the caller's path as
  // it was.
  FM::KCStPath read(node.text().get(), true);
  if (read.IsValidSelf() && read.GetStatus() == eNoErr) path = std::move(read);
}

pugi::xml_node WriteToXML_KTPathRef(const FM::KCStPath& path, pugi::xml_node node) {
  node.text().set(path.GetPathString().c_str());
  return node;
}

}  // namespace PugiXML

namespace {

// Desktop/plugins_xml/subfolder/file_name, the folder created; the code of the first step
// that failed.
int desktop_file(std::string_view subfolder, std::string_view file_name, FM::KCStPath& file) {
  std::string folder_name(subfolder.substr(0, 255));
  // With the separators replaced, "a/b" becomes the single folder "a_b" instead of two nested
  // ones.
  for (char& c : folder_name)
    if (c == '/' || c == '\\') c = '_';
  // "." and ".." would name plugins_xml itself or climb out of it.
  if (folder_name == "." || folder_name == "..") folder_name.assign(1, '_');

  FM::KCStPath folder(FM::eUserDomain, FM::eDesktopFolder, "plugins_xml");
  if (!folder.IsValidSelf() || folder.GetStatus() != eNoErr) return folder.GetStatus();
  // An empty subfolder is allowed and puts the file directly into plugins_xml.
  if (!folder_name.empty() && folder.Append(folder_name) != eNoErr) return folder.GetStatus();
  if (const int created = FM::CreateFolder(folder); created != eNoErr) return created;
  file = FM::KCStPath(folder, file_name);
  if (!file.IsValidSelf() || file.GetStatus() != eNoErr) return file.GetStatus();
  return eNoErr;
}

}  // namespace

int write_xml_to_desktop(const pugi::xml_document& doc, std::string_view subfolder, std::string_view file_name) {
  FM::KCStPath file;
  if (const int code = desktop_file(subfolder, file_name, file); code != eNoErr) return code;
  // The flags are nonzero, so they replace the writer's default; a document that holds no
  // declaration of its own is saved without one.
  return PugiXML::write_xml_to_file(doc, file, pugi::format_indent | pugi::format_no_declaration);
}

int write_xml_to_desktop(pugi::xml_node node, std::string_view subfolder, std::string_view file_name) {
  pugi::xml_document doc;
  // pugixml does not accept a document node as a child, so its children are copied one by one, in
  // order. A null node takes the other branch, where append_copy adds nothing and doc stays empty.
  if (node.type() == pugi::node_document) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) doc.append_copy(child);
  } else {
    doc.append_copy(node);
  }
  return write_xml_to_desktop(doc, subfolder, file_name);
}

int write_memobj_to_desktop(const Utils::KCStMemObj& block, std::string_view subfolder, std::string_view file_name) {
  FM::KCStPath file;
  if (const int code = desktop_file(subfolder, file_name, file); code != eNoErr) return code;
  return FM::WriteFileFromKCStMemObj(file, block);
}

}  // namespace kvKorvoV17_10_14
