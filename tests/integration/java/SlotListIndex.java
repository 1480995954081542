// SPDX-License-Identifier: MIT
// Configures the SunPKCS11 provider by slotListIndex, as a consumer does that knows its token's place
// in the slot list rather than its slot id, and prints which token it got and its key store.
//
//   java SlotListIndex.java MODULE INDEX PIN
import java.security.KeyStore;
import java.security.Provider;
import java.security.Security;
import java.util.Collections;
import sun.security.pkcs11.wrapper.CK_C_INITIALIZE_ARGS;
import sun.security.pkcs11.wrapper.PKCS11;

public class SlotListIndex {
    public static void main(String[] args) throws Exception {
        String library = args[0];
        String config = "--name = vantor\nlibrary = " + library + "\nslotListIndex = " + args[1] + "\n";
        Provider provider = Security.getProvider("SunPKCS11").configure(config);
        Security.addProvider(provider);
        System.out.println("provider: " + provider.getName() + " (slotListIndex " + args[1] + ")");

        // The provider's own connection to the module: the same initialised instance.
        PKCS11 p11 = PKCS11.getInstance(library, "C_GetFunctionList", new CK_C_INITIALIZE_ARGS(), false);
        long[] slots = p11.C_GetSlotList(true);
        StringBuilder list = new StringBuilder();
        for (long slot : slots)
            list.append(" ").append(slot);
        System.out.println("C_GetSlotList(true):" + list);
        long chosen = slots[Integer.parseInt(args[1])];
        System.out.println("the provider's slot: " + chosen);
        System.out.println("C_GetTokenInfo(" + chosen + "):" + p11.C_GetTokenInfo(chosen));

        // SunPKCS11 offers its key store only on a token with mechanisms, which tokens of one's own
        // do not have yet; what it says of that is part of what the consumer sees.
        KeyStore store = null;
        try {
            store = KeyStore.getInstance("PKCS11", provider);
            store.load(null, args[2].toCharArray());
        } catch (Exception e) {
            for (Throwable t = e; t != null; t = t.getCause())
                System.out.println("key store: " + t);
            System.exit(1);
        }
        System.out.println("key store entries: " + store.size());
        for (String alias : Collections.list(store.aliases()))
            System.out.println("  " + alias + (store.isKeyEntry(alias) ? " (key)" : " (certificate)"));
    }
}
