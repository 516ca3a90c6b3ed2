#pragma once
// The base window wrapper: one reference to a WindowRecord (its own, empty one when
// constructed), the record and property operations, attachment to native windows by
// subclassing, and the setters of the generic events.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "text/Text.h"
#include "ui/MessageDispatch.h"
#include "ui/WindowRecord.h"

namespace quelvo {

class qvWindowBase {
 public:
  qvWindowBase();
  // A copy shares the record and adds a reference to it.
  qvWindowBase(const qvWindowBase& other);
  qvWindowBase& operator=(const qvWindowBase& other);
  virtual ~qvWindowBase();

  // Record access.
  WindowRecord* Record() const { return record_; }
  // Shares another record (reference added to it, own one released); 1, or 0 when either
  // record is missing.
  int ReplaceRecord(WindowRecord* record);
  long RefCount() const;

  // Properties (0 / empty without a record).
  std::intptr_t GetProp(TextView name) const;
  // 1 when stored.
  int SetProp(TextView name, std::intptr_t value);
  int RemoveProp(TextView name);
  int HasProp(TextView name) const;
  std::vector<Text> PropNames() const;

  // "Type": the address of a constant text of the class (kept, not copied).
  void SetType(const char* constantText);
  Text GetType() const;
  // "Name": the record keeps its own heap copy.
  int SetName(TextView name);
  Text GetName() const;

  // Attachment.
  int Attach(HWND window);
  int Detach();
  int BindExisting(HWND window);
  HWND GetHwnd() const;

  // Event setters: each stores the callback address under the event's name (null clears
  // it to 0). The three hover events first set "EnlableHover".
  void OnPaint(PaintCallback callback);
  void OnLButtonDown(MouseCallback callback);
  void OnLButtonUp(MouseCallback callback);
  void OnLButtonDblClk(MouseCallback callback);
  void OnRButtonDown(MouseCallback callback);
  void OnRButtonUp(MouseCallback callback);
  void OnMouseMove(MouseCallback callback);
  void OnMouseIn(MouseCallback callback);
  void OnMouseHover(WindowCallback callback);
  void OnMouseLeave(WindowCallback callback);
  void OnSetFocus(WindowCallback callback);
  void OnKillFocus(WindowCallback callback);
  void OnKeyDown(KeyCallback callback);
  void OnKeyUp(KeyCallback callback);
  void OnMouseWheel(WheelCallback callback);
  void OnChar(CharCallback callback);
  void OnDropFiles(DropFilesCallback callback);
  void OnTimer(TimerCallback callback);
  void OnWndMsg(WndMsgCallback callback);

 protected:
  // A derived class's constructor installs its stages in its (new) record; each stage
  // passes what it does not finish on to the one above (ending with the Base* stages).
  void InstallStages(MessageHandlerFn message, MessageHandlerFn reflect, DestroyHandlerFn destroy);

 private:
  void SetEvent(const PropName& name, std::intptr_t callback);

  WindowRecord* record_ = nullptr;
};

}  // namespace quelvo
