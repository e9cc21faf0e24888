// The portal tests' scripted provider: a stand-in for the portal library that
// answers each call from a thread of its own as the script says and records
// what it was asked. Shared by the portal tests and the login screen's tests:
//   PortalScript script;  g_portalScript = &script;
//   PortalProvider provider = PortalScriptedProvider();
//   GcPortalSetProviderForTest(&provider);
//   ... script.Join(); GcPortalSetProviderForTest(nullptr); g_portalScript = nullptr;
// Test code only.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "krz/net/cli/gcportal.h"

// Builds a provider table whose lambdas capture nothing and reach the current PortalScript through
// g_portalScript, so that pointer must be set before the first call. A call notes its name, keeps
// its arguments, fills a PortalNotification from the script's fields and passes it to Notify,
// which delivers it through GcPortalNotify on a new thread. Tests set the answers beforehand and
// call Join before they drop the script.
inline const uint8_t kPortalScriptUserId[16] = {0x55, 1, 2,  3,  4,  5,  6,  7,
                                                8,    9, 10, 11, 12, 13, 14, 0x66};
inline const uint8_t kPortalScriptToken[16] = {0x77, 1, 2,  3,  4,  5,  6,  7,
                                               8,    9, 10, 11, 12, 13, 14, 0x88};

// What the scripted provider answers, and what it was asked.
struct PortalScript {
  // Guards calls and threads, which provider calls and notification threads may touch at the same
  // time.
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::thread> threads;
  uint16_t loginError = 0;
  uint32_t accounts = 1;
  uint16_t accountsStatus = 0;
  uint16_t tokenError = 0;
  // When false, RequestGameToken is recorded but never answered, which leaves the request pending.
  bool answerToken = true;
  std::u16string lastGameAccount;
  // LoginSecondaryAuth's arguments: the remember flag and the code.
  uint32_t lastSecondaryFlag = 0;
  std::u16string lastSecondaryCode;
  std::string lastLanguage;
  // PortalInitializeWithParams's arguments.
  std::vector<uint32_t> initValues;  // program id, reserved, port
  PortalAddress initServer{};
  std::string initProduct;

  void Call(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(name);
  }
  // Calls the notification back from a thread of its own.
  void Notify(uint32_t code, PortalNotification n) {
    std::lock_guard<std::mutex> guard(lock);
    // The lambda holds its own copy of n, because the provider call that built it may have
    // returned before the thread runs.
    threads.emplace_back([code, n] { GcPortalNotify(code, &n, 0); });
  }
  // Must run before the script is destroyed, since destroying a joinable std::thread ends the
  // program.
  void Join() {
    std::vector<std::thread> all;
    {
      std::lock_guard<std::mutex> guard(lock);
      // The threads are taken out under the lock but joined without it: a notification that calls
      // back into the provider needs the lock in Call and Notify, and would deadlock against a
      // join that held it.
      all.swap(threads);
    }
    for (std::thread& t : all) t.join();
  }
  bool Called(const std::string& name) { return Count(name) != 0; }
  // Compares whole recorded strings, arguments included: Initialize with port 80 is found as
  // "Initialize 80", not as "Initialize".
  size_t Count(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock);
    size_t count = 0;
    for (const std::string& c : calls) count += c == name;
    return count;
  }
};
inline PortalScript* g_portalScript = nullptr;
// Static storage keeps the name valid for notification threads that outlive the call handing out
// its address.
inline const char16_t kPortalScriptAccountName[64] = u"GameAccount1";

inline PortalProvider PortalScriptedProvider() {
  PortalProvider p{};
  p.Initialize = [](uint32_t port) {
    g_portalScript->Call("Initialize " + std::to_string(port));
    return int32_t(0);
  };
  p.InitializeWithParams = [](uint32_t programId, uint32_t reserved, const PortalAddress* server,
                              uint32_t port, const char* product) {
    g_portalScript->Call("InitializeWithParams");
    g_portalScript->initValues = {programId, reserved, port};
    if (server) g_portalScript->initServer = *server;
    g_portalScript->initProduct = product ? product : "";
    return int32_t(0);
  };
  p.StartCleanup = [] { g_portalScript->Call("StartCleanup"); };
  p.Destroy = [] { g_portalScript->Call("Destroy"); };
  p.RegisterNotify = [](PortalNotifyProc, uintptr_t) { g_portalScript->Call("RegisterNotify"); };
  p.Login = [](const PortalChar*, const PortalChar*, const char* language) {
    g_portalScript->Call("Login");
    // Set before Notify starts the thread, so the notification's handler already sees this call's
    // language.
    g_portalScript->lastLanguage = language ? language : "";
    PortalNotification n{};
    n.status[0] = g_portalScript->loginError;
    g_portalScript->Notify(PORTAL_NOTIFY_LOGIN, n);
    return int32_t(0);
  };
  p.LoginSecondaryAuth = [](uint32_t flag, const PortalChar* code) {
    g_portalScript->Call("LoginSecondaryAuth");
    g_portalScript->lastSecondaryFlag = flag;
    g_portalScript->lastSecondaryCode = code ? reinterpret_cast<const char16_t*>(code) : u"";
    PortalNotification n{};
    n.value = 4711;
    g_portalScript->Notify(PORTAL_NOTIFY_SECONDARY_AUTH, n);
    return int32_t(0);
  };
  p.GetUserId = [] { return kPortalScriptUserId; };
  p.ListGameAccounts = [](const char* product) {
    // The product becomes part of the recorded name and must not be null here, unlike in Login.
    g_portalScript->Call(std::string("ListGameAccounts ") + product);
    PortalNotification n{};
    n.status[0] = g_portalScript->accountsStatus;
    n.accountCount = g_portalScript->accounts;
    n.firstAccount = reinterpret_cast<const PortalChar*>(kPortalScriptAccountName);
    g_portalScript->Notify(PORTAL_NOTIFY_GAME_ACCOUNTS, n);
    return int32_t(0);
  };
  p.RequestGameToken = [](const char*, const PortalChar* account) {
    g_portalScript->Call("RequestGameToken");
    g_portalScript->lastGameAccount = reinterpret_cast<const char16_t*>(account);
    if (!g_portalScript->answerToken) return int32_t(0);
    PortalNotification n{};
    n.status[0] = g_portalScript->tokenError;
    // The token is filled in even when tokenError is set; the status alone tells the two answers
    // apart.
    memcpy(n.token, kPortalScriptToken, 16);
    g_portalScript->Notify(PORTAL_NOTIFY_GAME_TOKEN, n);
    return int32_t(0);
  };
  p.CancelLogin = [] { g_portalScript->Call("CancelLogin"); };
  p.GetGameAccountList = [](PortalAccountList* out) {
    // Fixed at one name, independent of the script's accounts field, and not recorded in calls.
    out->count = 1;
    out->names = reinterpret_cast<const PortalChar*>(kPortalScriptAccountName);
    return int32_t(0);
  };
  return p;
}
