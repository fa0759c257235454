// Precompiled header for the one translation unit that uses RESTinio.
#pragma once
#include <restinio/all.hpp>
