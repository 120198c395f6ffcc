// Runs the Khronos glTF validator over the files named on the command line; exit 1 when any
// file has errors, 77 when the validator is not installed (tools/setup-gltf-validator).
const fs = require('fs');
const path = require('path');

const cache = process.env.OMBRIN_DEPS || '/var/cache/ombrin-deps';
let validator;
try {
    validator = require(path.join(cache, 'npm', 'node_modules', 'gltf-validator'));
} catch (e) {
    console.log('gltf-validator is not installed under ' + cache + '/npm; skipping');
    process.exit(77);
}

async function main(files) {
    let failed = false;
    for (const file of files) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: path.basename(file),
            externalResourceFunction: (uri) =>
                Promise.resolve(new Uint8Array(fs.readFileSync(path.join(path.dirname(file), decodeURIComponent(uri))))),
        });
        const issues = report.issues;
        console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings`);
        // Errors (0) and warnings (1); infos and hints are left out.
        for (const m of issues.messages.filter((m) => m.severity <= 1))
            console.log(`  [${m.severity}] ${m.code} ${m.pointer || ''}: ${m.message}`);
        if (issues.numErrors > 0) failed = true;
    }
    process.exit(failed ? 1 : 0);
}

main(process.argv.slice(2)).catch((e) => {
    console.error(e);
    process.exit(1);
});
