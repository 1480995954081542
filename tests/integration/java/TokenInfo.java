// SPDX-License-Identifier: MIT
// Configures the SunPKCS11 provider on the module's token slot and prints what Java sees of it: the
// provider, the library, slot and token records, and the key store behind the user PIN, the build's,
// read from the constants file that MOCK_CONSTANTS names.
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.Provider;
import java.security.Security;
import java.util.Collections;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import sun.security.pkcs11.wrapper.CK_C_INITIALIZE_ARGS;
import sun.security.pkcs11.wrapper.PKCS11;

public class TokenInfo {
    // MOCK_INITIAL_PIN of constants.json: a JSON string, read without a JSON library.
    static String buildPin() throws Exception {
        String path = System.getenv("MOCK_CONSTANTS");
        if (path == null || path.isEmpty()) {
            System.err.println("set MOCK_CONSTANTS to the mock's constants.json (pkg-config --variable=constants vantor-mock)");
            System.exit(2);
        }
        Matcher m = Pattern.compile("\"MOCK_INITIAL_PIN\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\"")
            .matcher(Files.readString(Path.of(path)));
        if (!m.find())
            throw new IllegalArgumentException(path + ": no MOCK_INITIAL_PIN");
        StringBuilder pin = new StringBuilder();
        String text = m.group(1);
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c != '\\') {
                pin.append(c);
            } else if (text.charAt(++i) == 'u') {
                pin.append((char) Integer.parseInt(text.substring(i + 1, i + 5), 16));
                i += 4;
            } else {
                pin.append(text.charAt(i));
            }
        }
        return pin.toString();
    }

    public static void main(String[] args) throws Exception {
        String library = args[0];
        String config = "--name = vantor\nlibrary = " + library + "\nslot = 52\n";
        Provider provider = Security.getProvider("SunPKCS11").configure(config);
        Security.addProvider(provider);
        System.out.println("provider: " + provider.getName());
        System.out.println("services:");
        provider.getServices().stream()
            .map(s -> "  " + s.getType() + " " + s.getAlgorithm())
            .sorted()
            .forEach(System.out::println);

        // The provider's own connection to the module: the same initialised instance.
        PKCS11 p11 = PKCS11.getInstance(library, "C_GetFunctionList", new CK_C_INITIALIZE_ARGS(), false);
        System.out.println("C_GetInfo:" + p11.C_GetInfo());
        System.out.println("C_GetSlotInfo(52):" + p11.C_GetSlotInfo(52));
        System.out.println("C_GetTokenInfo(52):" + p11.C_GetTokenInfo(52));
        try {
            p11.C_GetTokenInfo(134);
        } catch (Exception e) {
            System.out.println("C_GetTokenInfo(134): " + e);
        }

        KeyStore store = KeyStore.getInstance("PKCS11", provider);
        try {
            store.load(null, buildPin().toCharArray());
        } catch (Exception e) {
            // The causes name the PKCS#11 call that failed; the stack trace only names JDK internals.
            for (Throwable t = e; t != null; t = t.getCause())
                System.out.println("key store: " + t);
            System.exit(1);
        }
        System.out.println("key store entries: " + store.size());
        for (String alias : Collections.list(store.aliases())) {
            System.out.println("  " + alias + (store.isKeyEntry(alias) ? " (key)" : " (certificate)"));
        }
    }
}
