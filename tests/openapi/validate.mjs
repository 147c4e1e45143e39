// Validates an OpenAPI document with swagger-parser: its structure against
// the OpenAPI schema of its version, and every $ref resolved.
//   node tests/openapi/validate.mjs FILE
// Prints "valid: TITLE, N paths" and exits 0, or prints why and exits 1.
import SwaggerParser from '@apidevtools/swagger-parser';

const file = process.argv[2];
if (!file) {
  console.error('usage: validate.mjs FILE');
  process.exit(2);
}
try {
  const api = await SwaggerParser.validate(file);
  console.log(`valid: ${api.info.title}, ${Object.keys(api.paths || {}).length} paths`);
} catch (error) {
  console.error(error.message);
  process.exit(1);
}
