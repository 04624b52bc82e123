/*
 * Gives a control a chosen accessible name while the system's standard accessible object goes on
 * answering for the rest. AnswerWithName takes the parameters of a WM_GETOBJECT message, wraps the
 * standard object for the window's client area in a NamedAccessible and turns that into the
 * message result. A result of 0 means that no object was supplied and the caller should let the
 * control handle the message. The wrapper is reference counted and holds one reference to the
 * inner object until it is destroyed.
 */
#include "kit/win32/accessible_name.h"

#include <oleacc.h>

namespace kit::win32 {
namespace {

// Passes every call to the standard object except the name of the control
// itself.
class NamedAccessible final : public IAccessible {
public:
  // Takes over the caller's reference to inner without an AddRef; the destructor gives it back.
  // The name is a copy, so the caller's string may go away.
  NamedAccessible(IAccessible *inner, std::wstring name) : inner_(inner), name_(std::move(name)) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible *>(this);
      // The pointer handed out carries its own reference, which the client has to release.
      AddRef();
      return S_OK;
    }
    // The wrapper does not implement these two, so the client receives the inner object's own
    // interface, with the reference taken there.
    if (riid == __uuidof(IOleWindow) || riid == __uuidof(IEnumVARIANT)) return inner_->QueryInterface(riid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *n) override { return inner_->GetTypeInfoCount(n); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo **info) override {
    return inner_->GetTypeInfo(i, lcid, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT n, LCID lcid, DISPID *ids) override {
    return inner_->GetIDsOfNames(riid, names, n, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS *params, VARIANT *result,
                                   EXCEPINFO *exception, UINT *argError) override {
    return inner_->Invoke(id, riid, lcid, flags, params, result, exception, argError);
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) override {
    if (!name) return E_POINTER;
    // CHILDID_SELF is 0 and stands for the control itself; other child ids, such as 1 for a first
    // element, get their names from the inner object.
    if (child.vt == VT_I4 && child.lVal == CHILDID_SELF) {
      *name = SysAllocString(name_.c_str());
      // c_str() is never null, so a null result can only mean that memory ran out. The client
      // frees the string.
      return *name ? S_OK : E_OUTOFMEMORY;
    }
    return inner_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) override { return inner_->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG *count) override { return inner_->get_accChildCount(count); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **out) override {
    // A child object is passed on as the inner object returns it, without a wrapper, so it reports
    // its own name.
    return inner_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR *value) override {
    return inner_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR *text) override {
    return inner_->get_accDescription(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *role) override {
    return inner_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *state) override {
    return inner_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR *help) override { return inner_->get_accHelp(child, help); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT child, LONG *topic) override {
    return inner_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR *keys) override {
    return inner_->get_accKeyboardShortcut(child, keys);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *child) override { return inner_->get_accFocus(child); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *children) override { return inner_->get_accSelection(children); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR *action) override {
    return inner_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override { return inner_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(LONG *x, LONG *y, LONG *w, LONG *h, VARIANT child) override {
    return inner_->accLocation(x, y, w, h, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG dir, VARIANT start, VARIANT *end) override {
    return inner_->accNavigate(dir, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT *child) override {
    return inner_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return inner_->accDoDefaultAction(child); }
  // This reaches the inner object only; name_ keeps its value, and get_accName goes on returning
  // it for the control itself.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return inner_->put_accName(child, name); }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return inner_->put_accValue(child, value);
  }

private:
  // Private, so the object can only live on the heap and end through Release().
  ~NamedAccessible() { inner_->Release(); }

  // Starts at 1 for the creator, which AnswerWithName drops when it is done.
  LONG refs_ = 1;
  IAccessible *inner_;
  std::wstring name_;
};

} // namespace

LRESULT AnswerWithName(HWND hwnd, WPARAM wp, LPARAM lp, const std::wstring &name) {
  // OBJID_CLIENT arrives as a 32-bit value in a 64-bit LPARAM.
  if (static_cast<LONG>(lp) != static_cast<LONG>(OBJID_CLIENT)) return 0;
  IAccessible *standard = nullptr;
  if (FAILED(
          CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void **>(&standard))) ||
      !standard) {
    return 0;
  }
  // The reference in standard now belongs to the wrapper, so it is not released here.
  auto *named = new NamedAccessible(standard, name);
  // wp must be the message's own value, since it tells the system how to pass the object to the
  // asking process. References needed beyond this call are taken inside it.
  const LRESULT result = LresultFromObject(__uuidof(IAccessible), wp, named);
  // Drops the creator's reference. If the call above kept none, this deletes the wrapper and with
  // it releases the standard object, so named must not be used afterwards.
  named->Release();
  return result > 0 ? result : 0; // a failure: let the control answer as usual
}

} // namespace kit::win32
