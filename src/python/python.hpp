// The one place that includes the CPython headers: the module is built against the
// stable ABI of 3.11, so only limited-API calls are available anywhere in src/.
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>
