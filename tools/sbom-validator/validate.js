// Validates each CycloneDX 1.6 JSON document named on the command line with
// the CycloneDX library's strict validator (CycloneDX's own published JSON
// schema, with its formats); prints each document's verdict and exits 1
// when any is invalid.
'use strict';
const fs = require('fs');
const CDX = require('@cyclonedx/cyclonedx-library');

async function main(files) {
  const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot6);
  let invalid = 0;
  for (const file of files) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'));
    if (errors === null) {
      console.log(`check-sbom: ${file}: a valid CycloneDX 1.6 document`);
    } else {
      invalid += 1;
      console.log(`check-sbom: FAIL: ${file}: ${JSON.stringify(errors, null, 2)}`);
    }
  }
  return invalid === 0 ? 0 : 1;
}

main(process.argv.slice(2)).then(
  (status) => process.exit(status),
  (error) => {
    console.error(`check-sbom: ${error}`);
    process.exit(2);
  });
