// Copies the icons, interface fonts and text-recognition engine that the page
// uses out of their npm packages into static/, with the packages' licence
// texts beside them, so the build ships exactly the files it uses, nothing is
// drawn by hand and nothing is fetched while the program runs.
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const staticDir = join(root, 'static');

function freshDir(path) {
  rmSync(path, { recursive: true, force: true });
  mkdirSync(path, { recursive: true });
}

const iconNames = JSON.parse(readFileSync(join(root, 'src/lib/ui/icon-names.json'), 'utf8'));
const iconsOut = join(staticDir, 'icons');
freshDir(iconsOut);
for (const name of iconNames) {
  copyFileSync(join(modules, 'lucide-static/icons', `${name}.svg`), join(iconsOut, `${name}.svg`));
}
copyFileSync(join(modules, 'lucide-static/LICENSE'), join(iconsOut, 'LICENSE.txt'));

const fontsOut = join(staticDir, 'fonts');
freshDir(fontsOut);
const geist = join(modules, 'geist/dist/fonts');
const fonts = [
  ['geist-sans/Geist-Regular.woff2', 'Geist-Regular.woff2'],
  ['geist-sans/Geist-Medium.woff2', 'Geist-Medium.woff2'],
  ['geist-sans/Geist-Bold.woff2', 'Geist-Bold.woff2'],
  ['geist-sans/Geist-Italic.woff2', 'Geist-Italic.woff2'],
  ['geist-mono/GeistMono-Regular.woff2', 'GeistMono-Regular.woff2'],
];
for (const [from, to] of fonts) copyFileSync(join(geist, from), join(fontsOut, to));
copyFileSync(join(modules, 'geist/LICENSE.txt'), join(fontsOut, 'Geist-OFL.txt'));

// The handwriting fonts of typed signatures: the page shows them, and the
// native side turns a typed name into outlines from the same file.
const signatureOut = join(fontsOut, 'signature');
mkdirSync(signatureOut, { recursive: true });
const signatureFonts = [
  ['dancing-script', 'DancingScript_400Regular.ttf', 'DancingScript'],
  ['great-vibes', 'GreatVibes_400Regular.ttf', 'GreatVibes'],
  ['caveat', 'Caveat_400Regular.ttf', 'Caveat'],
];
for (const [pkg, file, family] of signatureFonts) {
  const from = join(modules, '@expo-google-fonts', pkg);
  copyFileSync(join(from, '400Regular', file), join(signatureOut, `${family}-Regular.ttf`));
  copyFileSync(join(from, 'LICENSE_FONT'), join(signatureOut, `${family}-OFL.txt`));
}

// Text recognition: the worker, every core build (the library picks one for
// the web view's WebAssembly features) and the trained data, unpacked, since
// the recogniser is told its data is not gzipped.
const ocrOut = join(staticDir, 'ocr');
freshDir(ocrOut);
copyFileSync(join(modules, 'tesseract.js/dist/worker.min.js'), join(ocrOut, 'worker.min.js'));
copyFileSync(join(modules, 'tesseract.js/LICENSE.md'), join(ocrOut, 'tesseract.js-LICENSE.txt'));
const core = join(modules, 'tesseract.js-core');
const coreFiles = readdirSync(core).filter((name) => /^tesseract-core.*\.wasm(\.js)?$/.test(name));
for (const name of coreFiles) copyFileSync(join(core, name), join(ocrOut, name));
copyFileSync(join(core, 'LICENSE'), join(ocrOut, 'tesseract.js-core-LICENSE.txt'));

// The integer LSTM models are the ones made for engine mode 1.
const npmLanguages = ['eng', 'fra', 'deu', 'spa', 'ita', 'por', 'ara', 'chi_sim', 'chi_tra', 'jpn', 'kor'];
for (const code of npmLanguages) {
  const packed = readFileSync(join(modules, `@tesseract.js-data/${code}/4.0.0_best_int/${code}.traineddata.gz`));
  writeFileSync(join(ocrOut, `${code}.traineddata`), gunzipSync(packed));
}
// Russian has no npm data package; Debian's tesseract-ocr-rus is its source.
const systemLanguages = ['rus'];
for (const code of systemLanguages) {
  const from = systemTrainedData(code);
  if (!from) {
    throw new Error(
      `vendor-assets: ${code}.traineddata not found; install Debian's tesseract-ocr-${code} (scripts/setup does)`,
    );
  }
  copyFileSync(from, join(ocrOut, `${code}.traineddata`));
}

function systemTrainedData(code) {
  const roots = ['/usr/share/tesseract-ocr', '/usr/local/share/tesseract-ocr'];
  for (const root of roots) {
    if (!existsSync(root)) continue;
    for (const version of readdirSync(root).sort().reverse()) {
      const candidate = join(root, version, 'tessdata', `${code}.traineddata`);
      if (existsSync(candidate)) return candidate;
    }
  }
  return null;
}

console.log(
  `vendor-assets: ${iconNames.length} icons, ${fonts.length + signatureFonts.length} fonts, ` +
    `${coreFiles.length} recognition cores, ${npmLanguages.length + systemLanguages.length} languages`,
);
