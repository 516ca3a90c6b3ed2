/*
 * Maps window handles to records in one integer-keyed table, with handles and pointers both stored
 * as integers. Add takes no reference, so an entry does not keep its record alive and has to be
 * removed before the record is freed.
 */
#include "ui/WindowRegistry.h"

namespace quelvo {
namespace {

PropertyTable* g_registry = nullptr;

}  // namespace

bool WindowRegistry::Create() {
  // A repeated call keeps the existing table, and with it the windows already registered.
  if (!g_registry)
    g_registry = PropertyTable::Create(PropertyTable::kInitialBuckets, PropertyTable::kLoadFactor,
                                       PropertyTable::Kind::Integer, PropertyTable::Kind::Integer);
  return g_registry != nullptr;
}

bool WindowRegistry::Exists() { return g_registry != nullptr; }

WindowRecord* WindowRegistry::Find(HWND window) {
  if (!g_registry || !window) return nullptr;
  return reinterpret_cast<WindowRecord*>(g_registry->GetInt(reinterpret_cast<std::intptr_t>(window)));
}

bool WindowRegistry::Add(HWND window, WindowRecord* record) {
  if (!g_registry || !window || !record) return false;
  g_registry->SetInt(reinterpret_cast<std::intptr_t>(window), reinterpret_cast<std::intptr_t>(record));
  return true;
}

bool WindowRegistry::Remove(HWND window) {
  return g_registry && g_registry->RemoveInt(reinterpret_cast<std::intptr_t>(window)) == 1;
}

int WindowRegistry::Count() { return g_registry ? g_registry->Count() : 0; }

PropertyTable* WindowRegistry::Table() { return g_registry; }

}  // namespace quelvo
