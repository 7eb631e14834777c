// The C interface of include/darv_model.h over the C++ model: JSON text in
// and out, no exception ever crosses it.
#include <cstring>

#include "darv.h"
#include "model.h"

using namespace darv::model;

namespace {

int Put(const std::string& text, char* out, std::size_t size, std::size_t* needed) {
  if (needed) *needed = text.size() + 1;
  if (!out || size < text.size() + 1) {
    if (out && size > 0) out[0] = '\0';
    return DARV_MODEL_ESPACE;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return DSC_OK;
}

// Result `code` with its error object in `out`.
int Fail(const Error& e, char* out, std::size_t size, std::size_t* needed) {
  Put(Dump(e.ToJson()), out, size, needed);
  return e.code;
}

int FailCode(int code, const std::string& message, char* out, std::size_t size, std::size_t* needed) {
  return Fail(Error(code, message), out, size, needed);
}

template <class F>
int Guard(char* out, std::size_t size, std::size_t* needed, F&& body) {
  try {
    return body();
  } catch (const Error& e) {
    return Fail(e, out, size, needed);
  } catch (const Json::exception& e) {
    return FailCode(DARV_MODEL_EVALUE, std::string("not JSON: ") + e.what(), out, size, needed);
  } catch (const std::exception& e) {
    return FailCode(DARV_MODEL_EVALUE, e.what(), out, size, needed);
  }
}

const Key& Require(const char* name) {
  if (!name) throw Error(DARV_MODEL_EARG, "no key given");
  const Key* k = FindKey(name);
  if (!k) throw Error(DARV_MODEL_EKEY, "no key \"" + Escape(name) + "\"", "", name);
  return *k;
}

Json ParseJson(const char* text) {
  if (!text) throw Error(DARV_MODEL_EARG, "no value given");
  Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded()) throw Error(DARV_MODEL_EVALUE, "the value is not JSON (UTF-8)");
  return v;
}

// A library failure: its code, with the library's text.
int LibraryFailure(int rc, const Key* k, char* out, std::size_t size, std::size_t* needed) {
  Json j{{"code", rc}, {"name", ResultName(rc)}, {"message", ResultText(rc)}};
  if (k) j["key"] = k->name;
  Put(Dump(j), out, size, needed);
  return rc;
}

// The most bytes a key's JSON value can take (a JSON string escapes a byte
// in at most six).
std::size_t MostJson(const Key& k, bool allPorts) {
  std::size_t one = 8;
  for (const Field& f : k.fields) one += f.name.size() + 24 + 6 * f.size;
  return 16 + (allPorts ? DSC_MAX_PORTS * (one + 2) : one);
}

// Writes only when the result is sure to fit: a set that cannot report is
// not made.
int SetChecked(int handle, const Key& k, int port, int selector, const Json& value, char* out, std::size_t size,
               std::size_t* needed) {
  if (!out && size > 0) throw Error(DARV_MODEL_EARG, "no output buffer");
  std::size_t most = MostJson(k, k.perPort && port == 0);
  if (size < most) {
    if (needed) *needed = most;
    if (out && size > 0) out[0] = '\0';
    return DARV_MODEL_ESPACE;
  }
  Json written;
  int rc = Write(k, handle, port, selector, value, &written);
  if (rc != DSC_OK) return LibraryFailure(rc, &k, out, size, needed);
  return Put(Dump(written), out, size, needed);
}

}  // namespace

extern "C" {

DARV_MODEL_API const char* darv_model_version(void) { return "1.0"; }

DARV_MODEL_API int darv_model_describe(const char* key, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!out && size > 0) throw Error(DARV_MODEL_EARG, "no output buffer");
    if (!key || !*key) return Put(Dump(DescribeAll()), out, size, needed);
    return Put(Dump(Describe(Require(key))), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_get(int handle, const char* key, int port, int selector, char* out, size_t size,
                                  size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    Json v;
    int rc = Read(k, handle, port, selector, &v);
    if (rc != DSC_OK) return LibraryFailure(rc, &k, out, size, needed);
    return Put(Dump(v), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_set(int handle, const char* key, int port, int selector, const char* json, char* out,
                                  size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    Json v = ParseJson(json);
    return SetChecked(handle, k, port, selector, v, out, size, needed);
  });
}

DARV_MODEL_API int darv_model_set_text(int handle, const char* key, int port, int selector, const char* text, char* out,
                                       size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    if (!text) throw Error(DARV_MODEL_EARG, "no value given");
    Json v = ParseText(k, text);
    return SetChecked(handle, k, port, selector, v, out, size, needed);
  });
}

DARV_MODEL_API int darv_model_format(const char* key, const char* json, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    Json v = ParseJson(json);
    std::string text;
    if (k.perPort && v.is_array() && !k.table) {
      for (std::size_t i = 0; i < v.size(); ++i) {
        text += (i ? "\n" : "") + std::to_string(i + 1) + ": " + FormatText(k, v[i]);
      }
    } else {
      text = FormatText(k, v);
    }
    return Put(text, out, size, needed);
  });
}

DARV_MODEL_API int darv_model_parse(const char* key, const char* text, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    if (!text) throw Error(DARV_MODEL_EARG, "no value given");
    return Put(Dump(ParseText(k, text)), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_export(int handle, char* out, size_t size, size_t* needed) {
  return darv_model_export_record(handle, nullptr, out, size, needed);
}

DARV_MODEL_API int darv_model_export_record(int handle, const DSINFO* record, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    Json doc;
    int rc = Export(handle, record, &doc);
    if (rc != DSC_OK) return LibraryFailure(rc, nullptr, out, size, needed);
    return Put(Dump(doc), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_plan(int handle, const char* document, int flags, char* out, size_t size,
                                   size_t* needed) {
  return darv_model_plan_record(handle, nullptr, document, flags, out, size, needed);
}

DARV_MODEL_API int darv_model_plan_record(int handle, const DSINFO* record, const char* document, int flags, char* out,
                                          size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!document) throw Error(DARV_MODEL_EARG, "no document given");
    Json j = Json::parse(document, nullptr, false);
    if (j.is_discarded()) throw Error(DARV_MODEL_EDOCUMENT, "the document is not JSON (UTF-8)");
    Document doc = ParseDocument(j);
    Plan plan;
    int rc = MakePlan(handle, record, doc, (flags & DARV_MODEL_PLAN_WITH_ADDRESS) != 0, &plan);
    if (rc != DSC_OK) return LibraryFailure(rc, nullptr, out, size, needed);
    return Put(Dump(PlanJson(plan)), out, size, needed);
  });
}

DARV_MODEL_API const char* darv_model_result_name(int code) { return ResultName(code); }
DARV_MODEL_API const char* darv_model_result_text(int code) { return ResultText(code); }

}  // extern "C"
