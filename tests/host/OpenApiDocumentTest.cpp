// The schemas the OpenAPI document gives the types of an API description.
#include "host/OpenApiDocument.h"

#include <gtest/gtest.h>

namespace qor::host {
namespace {

using nlohmann::json;

TEST(OpenApiSchema, MapsTypeReferences) {
  const struct {
    const char* reference;
    const char* schema;
  } cases[] = {
      {R"({"type":"string"})", R"({"type":"string"})"},
      {R"({"type":"bool"})", R"({"type":"boolean"})"},
      {R"({"type":"int32"})", R"({"type":"integer","format":"int32"})"},
      {R"({"type":"uint64"})", R"({"type":"integer","format":"int64","minimum":0})"},
      {R"({"type":"double"})", R"({"type":"number"})"},
      {R"({"type":"object"})", R"({})"},
      {R"({"type":"enum","typeName":"Tone"})", R"({"$ref":"#/components/schemas/Tone"})"},
      {R"({"type":"struct","typeName":"Item"})", R"({"$ref":"#/components/schemas/Item"})"},
      {R"({"type":"vector","element":"string"})", R"({"type":"array","items":{"type":"string"}})"},
      {R"({"type":"vector","element":"struct","typeName":"Item"})",
       R"({"type":"array","items":{"$ref":"#/components/schemas/Item"}})"},
      {R"({"type":"map","element":"string"})",
       R"({"type":"object","additionalProperties":{"type":"string"}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openApiSchema(json::parse(c.reference)), json::parse(c.schema)) << c.reference;
}

}  // namespace
}  // namespace qor::host
