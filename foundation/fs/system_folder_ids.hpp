// The (domain, well-known folder) pair that names the folders the library works in. How a
// pair resolves to a path is in system_folders.hpp.
#pragma once

namespace kvKorvoV17_10_14::FM {

enum KEFoldersDomain : int {
  eSystemDomain = 0,
  eLocalDomain = 1,
  eUserDomain = 2,
  eUserLocalDomain = 3,         // resolves as the user domain
  eLocalDomainAlternative = 4,  // resolves as the local domain
};

enum KESystemFolders : int {
  eSystemFolder = 0,
  eDesktopFolder = 1,
  ePreferencesFolder = 2,
  eKorvoPreferencesFolder = 3,
  eTemporaryFolder = 4,
  eTrashFolder = 5,
  eCurrentFolder = 6,
  eRootFolder = 7,
  eLibrariesFolder = 8,
  eAudioComponentsFolder = 9,
  eCacheFolder = 10,
  eKorvoCacheFolder = 11,
  eAppDataFolder = 12,
  eKorvoAppDataFolder = 13,
  eSharedUserDataFolder = 14,
  eKorvoSharedUserDataFolder = 15,
  eKorvoOrvelleFolder = 16,
  eKorvoPreferencesFolder2 = 17,
  eKorvoLocalServerConfigFolder = 18,
  eKorvoPluginServerConfigFolder = 19,
  eKorvoUserLogsFolder = 20,
  eKorvoBoostSharedMemoryDir = 21,
  eAutoLaunchOnStartUpFolder = 22,
  eVST3PluginsFolder = 23,
  eVST3PresetsFolder = 24,
  eKorvoVST3CacheFolder = 25,
  ePicturesFolder = 26,
};

// The enumerator's name ("eSystemDomain" ...), or "Unknown Folder Domain".
const char* KEFoldersDomainName(KEFoldersDomain domain) noexcept;
// The enumerator's name ("eSystemFolder" ...), or "Unknown System Folder".
const char* KESystemFoldersName(KESystemFolders folder) noexcept;

}  // namespace kvKorvoV17_10_14::FM
