// The two interfaces on the bus, named from the identifiers.
//
// The helper owns the helper identifier as its well-known name and exports one object
// with the helper interface; each launcher connection exports one object with the
// app interface. One-way methods are sent with the no-reply-expected flag.
#pragma once

#include <string>
#include <string_view>

namespace dorvex::platform::bus {

// "com.dorvex.DorvexHelper" -> "/com/dorvex/DorvexHelper"
inline std::string objectPathFor(std::string_view identifier) {
  std::string path = "/";
  for (char c : identifier) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    path += c == '.' ? '/' : plain ? c : '_';
  }
  return path;
}

// Helper side: well-known name and interface name are the helper identifier.
inline std::string helperBusName(std::string_view helperId) { return std::string(helperId); }
inline std::string helperInterfaceName(std::string_view helperId) { return std::string(helperId); }
inline std::string helperObjectPath(std::string_view helperId) { return objectPathFor(helperId); }

// Launcher side: the app interface is named by the launcher identifier.
inline std::string appInterfaceName(std::string_view launcherId) { return std::string(launcherId); }
inline std::string appObjectPath(std::string_view launcherId) { return objectPathFor(launcherId); }

// Members, in declaration order, and their signatures.
inline constexpr std::string_view kGetVersion = "GetVersion";          // () -> (s)
inline constexpr std::string_view kExecuteIrlFile = "ExecuteIrlFile";  // (sss) -> (i)
inline constexpr std::string_view kExecuteIrlFileWithAuthData =
    "ExecuteIrlFileWithAuthData";                                    // (sssay) -> (i); absent data = empty
inline constexpr std::string_view kQuit = "Quit";                    // () one-way
inline constexpr std::string_view kKillTask = "KillTask";            // () one-way
inline constexpr std::string_view kLogWithStdOut = "LogWithStdOut";  // (s) one-way
inline constexpr std::string_view kLogWithStdErr = "LogWithStdErr";  // (s) one-way

inline std::string helperIntrospectionXml(std::string_view helperId) {
  return "<node><interface name='" + helperInterfaceName(helperId) +
         "'>"
         "<method name='GetVersion'><arg type='s' name='version' direction='out'/></method>"
         "<method name='ExecuteIrlFile'>"
         "<arg type='s' name='path' direction='in'/><arg type='s' name='homeDir' direction='in'/>"
         "<arg type='s' name='user' direction='in'/><arg type='i' name='status' direction='out'/></method>"
         "<method name='ExecuteIrlFileWithAuthData'>"
         "<arg type='s' name='path' direction='in'/><arg type='s' name='homeDir' direction='in'/>"
         "<arg type='s' name='user' direction='in'/><arg type='ay' name='authData' direction='in'/>"
         "<arg type='i' name='status' direction='out'/></method>"
         "<method name='Quit'><annotation name='org.freedesktop.DBus.Method.NoReply' value='true'/></method>"
         "<method name='KillTask'><annotation name='org.freedesktop.DBus.Method.NoReply' value='true'/></method>"
         "</interface></node>";
}

inline std::string appIntrospectionXml(std::string_view launcherId) {
  return "<node><interface name='" + appInterfaceName(launcherId) +
         "'>"
         "<method name='LogWithStdOut'><arg type='s' name='text' direction='in'/>"
         "<annotation name='org.freedesktop.DBus.Method.NoReply' value='true'/></method>"
         "<method name='LogWithStdErr'><arg type='s' name='text' direction='in'/>"
         "<annotation name='org.freedesktop.DBus.Method.NoReply' value='true'/></method>"
         "</interface></node>";
}

}  // namespace dorvex::platform::bus
