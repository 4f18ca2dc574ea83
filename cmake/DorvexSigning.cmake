# Build-time code signing with a throwaway development chain.
#
# Chains (made once per build folder with openssl when it is configured, see
# tools/codesign/make-chains.sh), in ${DORVEX_SIGNING_DIR} = ${CMAKE_BINARY_DIR}/signing:
#   dev/           root.pem, inter.pem, leaf.pem, leaf.key: what the build signs with; the leaf's
#                  OU is ${DORVEX_TEAM_ID}
#   other-team/    the same structure under another root, leaf OU ${DORVEX_OTHER_TEAM_ID}
#   self-signed/   leaf.pem, leaf.key: a lone self-signed leaf with OU ${DORVEX_TEAM_ID}
#   swapped/       inter.pem: the dev intermediate issued again (same subject and key)
# They are made at configure time, so that the fingerprint of the dev root is known then:
# it is the default trust anchor compiled into both executables. A release sets
# DORVEX_TRUST_ANCHOR_ROOT to its team's root instead (cmake/DorvexSettings.cmake), and
# scripts/release.sh signs the built bundle again with the team's chain and key, which
# never enter the build folder (docs/RELEASING.md). Target dorvex_signing_chains stands
# for the dev chains.
#
# dorvex_sign_executable(TARGET t IDENTIFIER id [INFO_PLIST file] [LAUNCHD_PLIST file])
#   After linking t: writes the identifier and the property lists into their sections and
#   signs t with the dev chain, as the very last step.
#
# dorvex_helper_plists(OUT_INFO var OUT_LAUNCHD var HELPER_ID id LAUNCHER_ID id VERSION v
#                      [TEAM_ID team])
#   Writes the helper's information and launchd property lists into the build folder and
#   sets the two variables to their paths.
#
# dorvex_launcher_info_plist(OUT var LAUNCHER_ID id HELPER_ID id [EXECUTABLE name]
#                            [VERSION v] [TEAM_ID team])
#   Writes the launcher bundle's Info.plist into the build folder; OUT gets its path.
#
# dorvex_signature_fixtures(TARGET exe OUTPUT_DIR dir IDENTIFIER id OTHER_IDENTIFIER id2)
#   Custom target <exe>_signature_fixtures (built with ALL) making, from the unsigned exe,
#   one runnable file per case in dir:
#     good                  dev chain, identifier id
#     other-identifier      dev chain, identifier id2
#     other-team            other-team chain, identifier id
#     self-signed           the self-signed leaf alone, identifier id
#     swapped-intermediate  dev leaf and root with the re-issued intermediate, identifier id
#     unsigned              identifier id, no signature
#     altered               good with one byte of the signed content flipped
#     truncated-trailer     good with the trailer's length field cut out
#     length-past-file      good with a signature length larger than the file
#   The variable <exe>_SIGNATURE_FIXTURES is set (in the caller's scope) to the list of files.

set(DORVEX_OTHER_TEAM_ID "QX9OTHER77" CACHE STRING "Team identifier of the tests' second signing chain")
set(DORVEX_SIGNING_DIR "${CMAKE_BINARY_DIR}/signing")
set(_dorvex_codesign_dir "${CMAKE_CURRENT_LIST_DIR}/../tools/codesign")

find_program(DORVEX_OPENSSL openssl REQUIRED)
find_program(DORVEX_OBJCOPY objcopy REQUIRED)

set(_dorvex_chain_files
  ${DORVEX_SIGNING_DIR}/dev/root.pem ${DORVEX_SIGNING_DIR}/dev/inter.pem
  ${DORVEX_SIGNING_DIR}/dev/leaf.pem ${DORVEX_SIGNING_DIR}/dev/leaf.key
  ${DORVEX_SIGNING_DIR}/other-team/root.pem ${DORVEX_SIGNING_DIR}/other-team/inter.pem
  ${DORVEX_SIGNING_DIR}/other-team/leaf.pem ${DORVEX_SIGNING_DIR}/other-team/leaf.key
  ${DORVEX_SIGNING_DIR}/self-signed/leaf.pem ${DORVEX_SIGNING_DIR}/self-signed/leaf.key
  ${DORVEX_SIGNING_DIR}/swapped/inter.pem)
# Made again only when a file is missing or the script or a team changed; a build
# folder whose chains predate the stamp keeps them.
file(SHA256 ${_dorvex_codesign_dir}/make-chains.sh _dorvex_chain_script_hash)
set(_dorvex_chain_stamp "${_dorvex_chain_script_hash} ${DORVEX_TEAM_ID} ${DORVEX_OTHER_TEAM_ID}")
# The stamp is a CMake file that sets _dorvex_old_stamp, read when it is there.
set(_dorvex_chain_stamp_file ${DORVEX_SIGNING_DIR}/chains-stamp.cmake)
set(_dorvex_make_chains FALSE)
foreach(f ${_dorvex_chain_files})
  if(NOT EXISTS ${f})
    set(_dorvex_make_chains TRUE)
  endif()
endforeach()
unset(_dorvex_old_stamp)
include(${_dorvex_chain_stamp_file} OPTIONAL)
if(DEFINED _dorvex_old_stamp AND NOT _dorvex_old_stamp STREQUAL _dorvex_chain_stamp)
  set(_dorvex_make_chains TRUE)
endif()
if(_dorvex_make_chains)
  message(STATUS "Making the development signing chains in ${DORVEX_SIGNING_DIR}")
  execute_process(
    COMMAND ${_dorvex_codesign_dir}/make-chains.sh ${DORVEX_SIGNING_DIR} ${DORVEX_TEAM_ID} ${DORVEX_OTHER_TEAM_ID}
    RESULT_VARIABLE _dorvex_chain_result)
  if(NOT _dorvex_chain_result EQUAL 0)
    message(FATAL_ERROR "tools/codesign/make-chains.sh failed (${_dorvex_chain_result})")
  endif()
endif()
file(CONFIGURE OUTPUT ${_dorvex_chain_stamp_file} CONTENT "set(_dorvex_old_stamp \"${_dorvex_chain_stamp}\")\n")
# A chain file removed by hand, or a changed script, configures the build folder again.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_dorvex_chain_files} ${_dorvex_codesign_dir}/make-chains.sh)
add_custom_target(dorvex_signing_chains)

# The trust anchor: the SHA-256 of the root certificate's DER bytes.
execute_process(
  COMMAND ${DORVEX_OPENSSL} x509 -in ${DORVEX_SIGNING_DIR}/dev/root.pem -outform DER
  OUTPUT_FILE ${DORVEX_SIGNING_DIR}/dev/root.der
  RESULT_VARIABLE _dorvex_der_result)
if(NOT _dorvex_der_result EQUAL 0)
  message(FATAL_ERROR "cannot read ${DORVEX_SIGNING_DIR}/dev/root.pem")
endif()
file(SHA256 ${DORVEX_SIGNING_DIR}/dev/root.der DORVEX_DEV_ANCHOR_SHA256)

# The team's root: its own SHA-256, so that nobody copies a digest by hand. It must be a
# root (issued by itself): "anchor apple generic" compares the last certificate of a chain.
set(_dorvex_root_anchor "")
if(DORVEX_TRUST_ANCHOR_ROOT)
  get_filename_component(_dorvex_root "${DORVEX_TRUST_ANCHOR_ROOT}" ABSOLUTE)
  execute_process(
    COMMAND ${DORVEX_OPENSSL} verify -x509_strict -CAfile ${_dorvex_root} ${_dorvex_root}
    RESULT_VARIABLE _dorvex_root_result OUTPUT_QUIET ERROR_VARIABLE _dorvex_root_error)
  if(NOT _dorvex_root_result EQUAL 0)
    message(FATAL_ERROR "DORVEX_TRUST_ANCHOR_ROOT ${_dorvex_root} is no self-issued root certificate in PEM form:\n"
                        "${_dorvex_root_error}")
  endif()
  execute_process(
    COMMAND ${DORVEX_OPENSSL} x509 -in ${_dorvex_root} -outform DER
    OUTPUT_FILE ${DORVEX_SIGNING_DIR}/trust-anchor.der
    RESULT_VARIABLE _dorvex_der_result)
  if(NOT _dorvex_der_result EQUAL 0)
    message(FATAL_ERROR "cannot read ${_dorvex_root}")
  endif()
  file(SHA256 ${DORVEX_SIGNING_DIR}/trust-anchor.der _dorvex_root_anchor)
  # A new root file configures the build again.
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_dorvex_root})
endif()

if(DORVEX_TRUST_ANCHOR_SHA256)
  # As openssl prints fingerprints ("AB:CD:..."), or plain hex.
  string(REPLACE ":" "" _dorvex_anchor "${DORVEX_TRUST_ANCHOR_SHA256}")
  string(TOLOWER "${_dorvex_anchor}" _dorvex_anchor)
  if(NOT _dorvex_anchor MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "DORVEX_TRUST_ANCHOR_SHA256 is not a SHA-256 in hex: ${DORVEX_TRUST_ANCHOR_SHA256}")
  endif()
  string(LENGTH "${_dorvex_anchor}" _dorvex_anchor_length)
  if(NOT _dorvex_anchor_length EQUAL 64)
    message(FATAL_ERROR "DORVEX_TRUST_ANCHOR_SHA256 is not a SHA-256 in hex: ${DORVEX_TRUST_ANCHOR_SHA256}")
  endif()
  if(_dorvex_root_anchor AND NOT _dorvex_anchor STREQUAL _dorvex_root_anchor)
    message(FATAL_ERROR "DORVEX_TRUST_ANCHOR_SHA256 ${_dorvex_anchor} is not the SHA-256 of DORVEX_TRUST_ANCHOR_ROOT "
                        "(${_dorvex_root_anchor}): give only the root")
  endif()
elseif(_dorvex_root_anchor)
  set(_dorvex_anchor ${_dorvex_root_anchor})
else()
  set(_dorvex_anchor ${DORVEX_DEV_ANCHOR_SHA256})
endif()
if(NOT _dorvex_anchor STREQUAL DORVEX_DEV_ANCHOR_SHA256)
  message(STATUS "Trust anchor ${_dorvex_anchor}: what this build signs with its development chain "
                 "installs only after scripts/release.sh signs it again under that root")
endif()
set(DORVEX_TRUST_ANCHOR ${_dorvex_anchor})
# The test identifiers always go with the dev chain, which is what the tests sign with.
target_compile_definitions(dorvex_settings_real INTERFACE DORVEX_TRUST_ANCHOR_SHA256="${DORVEX_TRUST_ANCHOR}")
target_compile_definitions(dorvex_settings_test INTERFACE DORVEX_TRUST_ANCHOR_SHA256="${DORVEX_DEV_ANCHOR_SHA256}")

function(_dorvex_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes `content` as a property list file; untouched when unchanged, so nothing relinks.
function(_dorvex_write_plist path content)
  set(DORVEX_PLIST_BODY "${content}")
  file(CONFIGURE OUTPUT "${path}" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<plist version=\"1.0\">
@DORVEX_PLIST_BODY@</plist>
" @ONLY)
endfunction()

function(dorvex_sign_executable)
  cmake_parse_arguments(ARG "" "TARGET;IDENTIFIER;INFO_PLIST;LAUNCHD_PLIST" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_IDENTIFIER)
    message(FATAL_ERROR "dorvex_sign_executable needs TARGET and IDENTIFIER")
  endif()
  set(sections)
  set(inputs)
  foreach(kind INFO LAUNCHD)
    if(ARG_${kind}_PLIST)
      if(kind STREQUAL "INFO")
        set(section .dorvex_info_plist)
      else()
        set(section .dorvex_launchd_plist)
      endif()
      list(APPEND sections --remove-section=${section} --add-section=${section}=${ARG_${kind}_PLIST})
      list(APPEND inputs ${ARG_${kind}_PLIST})
    endif()
  endforeach()
  if(inputs)
    # A changed property list relinks the target, which runs the steps below again.
    set_property(TARGET ${ARG_TARGET} APPEND PROPERTY LINK_DEPENDS ${inputs})
    add_custom_command(TARGET ${ARG_TARGET} POST_BUILD
      COMMAND ${DORVEX_OBJCOPY} ${sections} $<TARGET_FILE:${ARG_TARGET}>
      VERBATIM)
  endif()
  set(dev ${DORVEX_SIGNING_DIR}/dev)
  add_custom_command(TARGET ${ARG_TARGET} POST_BUILD
    COMMAND $<TARGET_FILE:dorvex-codesign> sign --key ${dev}/leaf.key --cert ${dev}/leaf.pem
            --identifier ${ARG_IDENTIFIER} --chain ${dev}/inter.pem ${dev}/root.pem
            $<TARGET_FILE:${ARG_TARGET}>
    COMMENT "Signing ${ARG_TARGET} as ${ARG_IDENTIFIER}"
    VERBATIM)
  add_dependencies(${ARG_TARGET} dorvex-codesign dorvex_signing_chains)
endfunction()

function(dorvex_helper_plists)
  cmake_parse_arguments(ARG "" "OUT_INFO;OUT_LAUNCHD;HELPER_ID;LAUNCHER_ID;VERSION;TEAM_ID" "" ${ARGN})
  if(NOT ARG_OUT_INFO OR NOT ARG_OUT_LAUNCHD OR NOT ARG_HELPER_ID OR NOT ARG_LAUNCHER_ID OR NOT ARG_VERSION)
    message(FATAL_ERROR "dorvex_helper_plists needs OUT_INFO, OUT_LAUNCHD, HELPER_ID, LAUNCHER_ID and VERSION")
  endif()
  if(NOT ARG_TEAM_ID)
    set(ARG_TEAM_ID ${DORVEX_TEAM_ID})
  endif()
  set(purpose "The helper tool installs and uninstalls products.")
  set(requirement "identifier \"${ARG_LAUNCHER_ID}\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] = ${ARG_TEAM_ID}")
  _dorvex_xml_escape(requirement "${requirement}")
  _dorvex_xml_escape(helper "${ARG_HELPER_ID}")
  _dorvex_xml_escape(version "${ARG_VERSION}")
  set(usage "")
  foreach(key NSDesktopFolderUsageDescription NSDocumentsFolderUsageDescription NSDownloadsFolderUsageDescription
              NSRemovableVolumesUsageDescription NSSystemAdministrationUsageDescription)
    string(APPEND usage "\t<key>${key}</key>\n\t<string>${purpose}</string>\n")
  endforeach()

  set(info "<dict>
\t<key>CFBundleIdentifier</key>
\t<string>${helper}</string>
\t<key>CFBundleInfoDictionaryVersion</key>
\t<string>6.0</string>
\t<key>CFBundleName</key>
\t<string>${helper}</string>
\t<key>CFBundleShortVersionString</key>
\t<string>${version}</string>
\t<key>CFBundleVersion</key>
\t<string>${version}</string>
\t<key>NSAppleEventsUsageDescription</key>
\t<string>   </string>
${usage}\t<key>SMAuthorizedClients</key>
\t<array>
\t\t<string>${requirement}</string>
\t</array>
</dict>
")
  set(launchd "<dict>
\t<key>Label</key>
\t<string>${helper}</string>
\t<key>MachServices</key>
\t<dict>
\t\t<key>${helper}</key>
\t\t<true/>
\t</dict>
\t<key>NSAppleEventsUsageDescription</key>
\t<string></string>
${usage}</dict>
")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/plists)
  _dorvex_write_plist(${dir}/${ARG_HELPER_ID}-info.plist "${info}")
  _dorvex_write_plist(${dir}/${ARG_HELPER_ID}-launchd.plist "${launchd}")
  set(${ARG_OUT_INFO} ${dir}/${ARG_HELPER_ID}-info.plist PARENT_SCOPE)
  set(${ARG_OUT_LAUNCHD} ${dir}/${ARG_HELPER_ID}-launchd.plist PARENT_SCOPE)
endfunction()

function(dorvex_launcher_info_plist)
  cmake_parse_arguments(ARG "" "OUT;LAUNCHER_ID;HELPER_ID;EXECUTABLE;VERSION;TEAM_ID" "" ${ARGN})
  if(NOT ARG_OUT OR NOT ARG_LAUNCHER_ID OR NOT ARG_HELPER_ID)
    message(FATAL_ERROR "dorvex_launcher_info_plist needs OUT, LAUNCHER_ID and HELPER_ID")
  endif()
  if(NOT ARG_EXECUTABLE)
    set(ARG_EXECUTABLE DorvexHelperApplication)
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${DORVEX_HELPER_VERSION})
  endif()
  if(NOT ARG_TEAM_ID)
    set(ARG_TEAM_ID ${DORVEX_TEAM_ID})
  endif()
  _dorvex_xml_escape(launcher "${ARG_LAUNCHER_ID}")
  _dorvex_xml_escape(helper "${ARG_HELPER_ID}")
  _dorvex_xml_escape(executable "${ARG_EXECUTABLE}")
  _dorvex_xml_escape(version "${ARG_VERSION}")
  _dorvex_xml_escape(requirement
    "identifier \"${ARG_HELPER_ID}\" and anchor apple generic and certificate leaf[subject.OU] = ${ARG_TEAM_ID}")
  set(body "<dict>
\t<key>CFBundleExecutable</key>
\t<string>${executable}</string>
\t<key>CFBundleIdentifier</key>
\t<string>${launcher}</string>
\t<key>CFBundleInfoDictionaryVersion</key>
\t<string>6.0</string>
\t<key>CFBundleName</key>
\t<string>${executable}</string>
\t<key>CFBundlePackageType</key>
\t<string>APPL</string>
\t<key>CFBundleShortVersionString</key>
\t<string>${version}</string>
\t<key>SMPrivilegedExecutables</key>
\t<dict>
\t\t<key>${helper}</key>
\t\t<string>${requirement}</string>
\t</dict>
</dict>
")
  set(path ${CMAKE_CURRENT_BINARY_DIR}/plists/${ARG_LAUNCHER_ID}-Info.plist)
  _dorvex_write_plist(${path} "${body}")
  set(${ARG_OUT} ${path} PARENT_SCOPE)
endfunction()

function(dorvex_signature_fixtures)
  cmake_parse_arguments(ARG "" "TARGET;OUTPUT_DIR;IDENTIFIER;OTHER_IDENTIFIER" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_OUTPUT_DIR OR NOT ARG_IDENTIFIER OR NOT ARG_OTHER_IDENTIFIER)
    message(FATAL_ERROR "dorvex_signature_fixtures needs TARGET, OUTPUT_DIR, IDENTIFIER and OTHER_IDENTIFIER")
  endif()
  set(outputs)
  foreach(name good other-identifier other-team self-signed swapped-intermediate unsigned altered
               truncated-trailer length-past-file)
    list(APPEND outputs ${ARG_OUTPUT_DIR}/${name})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${_dorvex_codesign_dir}/make-signature-fixtures.sh $<TARGET_FILE:dorvex-codesign>
            $<TARGET_FILE:${ARG_TARGET}> ${ARG_OUTPUT_DIR} ${ARG_IDENTIFIER} ${ARG_OTHER_IDENTIFIER}
            ${DORVEX_SIGNING_DIR}
    DEPENDS ${ARG_TARGET} dorvex-codesign ${_dorvex_chain_files}
            ${_dorvex_codesign_dir}/make-signature-fixtures.sh
    COMMENT "Making the signature fixtures of ${ARG_TARGET}"
    VERBATIM)
  add_custom_target(${ARG_TARGET}_signature_fixtures ALL DEPENDS ${outputs})
  add_dependencies(${ARG_TARGET}_signature_fixtures dorvex_signing_chains)
  set(${ARG_TARGET}_SIGNATURE_FIXTURES ${outputs} PARENT_SCOPE)
endfunction()

# What scripts/release.sh reads of this build: the identifiers and the trust anchor it
# compiled in, the launcher bundle it assembled and the signing tool. Written when the
# build is generated; key=value, one a line.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/dorvex-release.txt CONTENT
"helper_id=${DORVEX_HELPER_ID}
launcher_id=${DORVEX_LAUNCHER_ID}
team_id=${DORVEX_TEAM_ID}
version=${DORVEX_HELPER_VERSION}
trust_anchor_sha256=${DORVEX_TRUST_ANCHOR}
launcher=$<TARGET_FILE:DorvexHelperApplication>
codesign=$<TARGET_FILE:dorvex-codesign>
")
