// A base for the host side's attribute sinks: it answers the operations at
// the positions the plug-in never calls, so that a sink writes only the ones
// it takes values through.
#pragma once

#include "host/HostInterfaces.h"

class IQvoAttributeSinkImpl : public IQvoAttributeSink {
 public:
  HRESULT QV_CALL SinkReserved1() override { return E_NOTIMPL; }
  HRESULT QV_CALL SinkReserved2() override { return E_NOTIMPL; }
  HRESULT QV_CALL SinkReserved5() override { return E_NOTIMPL; }
  HRESULT QV_CALL SinkReserved7() override { return E_NOTIMPL; }
  HRESULT QV_CALL SinkReserved12() override { return E_NOTIMPL; }
  HRESULT QV_CALL SinkReserved13() override { return E_NOTIMPL; }
  HRESULT QV_CALL SinkReserved14() override { return E_NOTIMPL; }

 protected:
  ~IQvoAttributeSinkImpl() = default;
};
