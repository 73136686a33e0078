#pragma once
// Reference counting and QueryInterface for the tests' stand-in COM objects, following
// IUnknown's contract
// (https://learn.microsoft.com/windows/win32/api/unknwn/nf-unknwn-iunknown-queryinterface(refiid_void)):
// a null out pointer is E_POINTER, an interface not offered is E_NOINTERFACE with the out
// pointer cleared, and every interface of the one chain is the same pointer. Stand-ins
// only: the program's own COM objects keep their own code.

#include <unknwn.h>

#include <atomic>

namespace com_standin {

// Interface is the most derived interface of the object's one chain; offers names the
// interfaces of that chain other than IUnknown.
template <typename Interface>
class Counted : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || offers(iid)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;
    virtual bool offers(REFIID iid) const = 0;

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace com_standin
